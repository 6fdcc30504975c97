#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Verod::UI::Layout
{
// An ARGB picture at half its size, each pixel the mean of the 2 x 2 it covers: what a linear
// filter samples where the whole picture is drawn at half its size. The editor's large pictures
// are made for a doubled display; drawn at the design size or smaller, this is all that shows.
inline juce::Image halvedPicture(const juce::Image& source)
{
    const juce::Image::BitmapData from(source, juce::Image::BitmapData::readOnly);
    juce::Image half(juce::Image::ARGB, source.getWidth() / 2, source.getHeight() / 2, false);
    const juce::Image::BitmapData to(half, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < to.height; ++y)
    {
        for (int x = 0; x < to.width; ++x)
        {
            const juce::uint8* quad[] { from.getPixelPointer(2 * x, 2 * y), from.getPixelPointer(2 * x + 1, 2 * y),
                                        from.getPixelPointer(2 * x, 2 * y + 1), from.getPixelPointer(2 * x + 1, 2 * y + 1) };
            auto* out = to.getPixelPointer(x, y);
            for (int channel = 0; channel < 4; ++channel)
                out[channel] = static_cast<juce::uint8>((quad[0][channel] + quad[1][channel] + quad[2][channel] + quad[3][channel] + 2) / 4);
        }
    }
    return half;
}

// Whether a paint into this context draws at the design size or smaller.
inline bool drawsAtDesignSizeOrSmaller(juce::Graphics& g)
{
    return g.getInternalContext().getPhysicalPixelScaleFactor() <= 1.001f;
}
} // namespace Verod::UI::Layout
