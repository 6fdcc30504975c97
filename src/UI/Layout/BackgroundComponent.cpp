#include "UI/Layout/BackgroundComponent.h"

#include <VerodImageData.h>

namespace Verod::UI::Layout
{
BackgroundComponent::BackgroundComponent()
{
    m_images[0] = juce::ImageCache::getFromMemory(Assets::Images::main_background_png, Assets::Images::main_background_pngSize);
}

void BackgroundComponent::paint(juce::Graphics& g)
{
    const bool showStatic = isShowingStaticBackground();
    // The static picture is decoded the first time it is shown: most sessions never turn the
    // visualiser off, and its pixels would stay resident all the same.
    if (showStatic && !m_images[1].isValid())
        m_images[1] = juce::ImageCache::getFromMemory(Assets::Images::visualiser_background_png,
                                                      Assets::Images::visualiser_background_pngSize);
    g.setOpacity(showStatic ? 1.0f : 0.5f);
    g.drawImage(m_images[showStatic ? 1 : 0], getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit, false);
    g.setOpacity(1.0f);
}
} // namespace Verod::UI::Layout
