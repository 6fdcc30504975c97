#include "UI/Layout/BackgroundComponent.h"

#include <VerodImageData.h>

namespace Verod::UI::Layout
{
namespace
{
// Each destination pixel the mean of the 2 x 2 source pixels it covers: what a linear filter
// samples where a picture is drawn at half its size.
juce::Image halved(const juce::Image& source)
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
} // namespace

BackgroundComponent::BackgroundComponent() = default;

const juce::Image& BackgroundComponent::mainPictureFor(juce::Graphics& g)
{
    // The picture is made for the largest window on a doubled display, twice the design size:
    // kept whole it holds 15 MB, and as much again in its texture. Drawn at the design size or
    // smaller, half of it is all that shows; larger, the whole picture is drawn. Decoded outside
    // the shared image cache, the whole picture goes as soon as it is halved, and only a window
    // that crosses the design size decodes it again.
    const bool wantHalf = g.getInternalContext().getPhysicalPixelScaleFactor() <= 1.001f;
    auto& picture = m_images[0];
    if (picture.isValid() && m_mainPictureHalved == wantHalf)
        return picture;
    picture = juce::Image();
    const auto whole = juce::ImageFileFormat::loadFrom(Assets::Images::main_background_png, Assets::Images::main_background_pngSize)
                           .convertedToFormat(juce::Image::ARGB);
    const bool halvable = whole.getWidth() == 2 * getWidth() && whole.getHeight() == 2 * getHeight();
    m_mainPictureHalved = wantHalf && halvable;
    picture = m_mainPictureHalved ? halved(whole) : whole;
    return picture;
}

void BackgroundComponent::paint(juce::Graphics& g)
{
    const bool showStatic = isShowingStaticBackground();
    // The static picture is decoded the first time it is shown: most sessions never turn the
    // visualiser off, and its pixels would stay resident all the same.
    if (showStatic && !m_images[1].isValid())
        m_images[1] = juce::ImageCache::getFromMemory(Assets::Images::visualiser_background_png,
                                                      Assets::Images::visualiser_background_pngSize);
    const auto& picture = showStatic ? m_images[1] : mainPictureFor(g);
    g.setOpacity(showStatic ? 1.0f : 0.5f);
    g.drawImage(picture, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit, false);
    g.setOpacity(1.0f);
}
} // namespace Verod::UI::Layout
