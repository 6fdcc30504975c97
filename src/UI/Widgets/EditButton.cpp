/*
 * Draws a toggle from its state alone: an on or off picture stretched over the whole component,
 * with a rounded fill behind it only when on.
 */
#include "UI/Widgets/EditButton.h"

#include "VerodImageData.h"

namespace Verod::UI::Components
{
EditButton::EditButton()
    : m_onImage (juce::ImageCache::getFromMemory (Assets::Images::btn_edit_on_png, Assets::Images::btn_edit_on_pngSize)),
      m_offImage (juce::ImageCache::getFromMemory (Assets::Images::btn_edit_png, Assets::Images::btn_edit_pngSize))
{
    setRepaintsOnMouseActivity (true);
}

EditButton::~EditButton() = default;

void EditButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float alpha = isMouseOverOrDragging() ? 0.75f : 1.0f;
    if (getToggleState())
    {
        g.setColour (juce::Colour::fromString ("#FF485B70").withAlpha (alpha));
        g.fillRoundedRectangle (bounds, 4.0f);
    }
    // The picture takes the context's opacity, so the hover dimming is set here for both states,
    // not only through the fill's colour.
    g.setOpacity (alpha);
    g.drawImage (getToggleState() ? m_onImage : m_offImage, bounds, juce::RectanglePlacement::stretchToFit);
}

void EditButton::resized()
{
}
} // namespace Verod::UI::Components
