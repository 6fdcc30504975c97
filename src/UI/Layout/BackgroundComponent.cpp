#include "UI/Layout/BackgroundComponent.h"

#include <VerodImageData.h>

namespace Verod::UI::Layout
{
BackgroundComponent::BackgroundComponent()
{
    m_images[0] = juce::ImageCache::getFromMemory(Assets::Images::main_background_png, Assets::Images::main_background_pngSize);
    m_images[1] = juce::ImageCache::getFromMemory(Assets::Images::visualiser_background_png,
                                                  Assets::Images::visualiser_background_pngSize);
}

void BackgroundComponent::paint(juce::Graphics& g)
{
    const bool showStatic = isShowingStaticBackground();
    g.setOpacity(showStatic ? 1.0f : 0.5f);
    g.drawImage(m_images[showStatic ? 1 : 0], getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit, false);
    g.setOpacity(1.0f);
}
} // namespace Verod::UI::Layout
