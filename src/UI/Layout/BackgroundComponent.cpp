#include "UI/Layout/BackgroundComponent.h"

#include "UI/Layout/HalvedPicture.h"

#include <VerodImageData.h>

namespace Verod::UI::Layout
{
BackgroundComponent::BackgroundComponent() = default;

const juce::Image& BackgroundComponent::mainPictureFor(juce::Graphics& g)
{
    // The picture is made for the largest window on a doubled display, twice the design size:
    // kept whole it holds 15 MB, and as much again in its texture. Drawn at the design size or
    // smaller, half of it is all that shows; larger, the whole picture is drawn. Decoded outside
    // the shared image cache, the whole picture goes as soon as it is halved, and only a window
    // that crosses the design size decodes it again.
    const bool wantHalf = drawsAtDesignSizeOrSmaller(g);
    auto& picture = m_images[0];
    if (picture.isValid() && m_mainPictureHalved == wantHalf)
        return picture;
    picture = juce::Image();
    const auto whole = juce::ImageFileFormat::loadFrom(Assets::Images::main_background_png, Assets::Images::main_background_pngSize)
                           .convertedToFormat(juce::Image::ARGB);
    const bool halvable = whole.getWidth() == 2 * getWidth() && whole.getHeight() == 2 * getHeight();
    m_mainPictureHalved = wantHalf && halvable;
    picture = m_mainPictureHalved ? halvedPicture(whole) : whole;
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
