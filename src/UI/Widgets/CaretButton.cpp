/*
 * Picks one of two embedded caret pictures at construction and paints it over a tile whose
 * rectangle resized() stores for paint(); hovering changes only the opacities.
 */
#include "UI/Widgets/CaretButton.h"

#include "VerodImageData.h"

namespace Verod::UI::Components
{
CaretButton::CaretButton (bool left) : m_isLeft (left)
{
    setRepaintsOnMouseActivity (true);
    m_image = m_isLeft ? juce::ImageCache::getFromMemory (Assets::Images::left_caret_png, Assets::Images::left_caret_pngSize)
                       : juce::ImageCache::getFromMemory (Assets::Images::right_caret_png, Assets::Images::right_caret_pngSize);
}

CaretButton::~CaretButton() = default;

void CaretButton::mouseDown (const juce::MouseEvent&)
{
    // Calling an empty std::function throws, so a button without a handler ignores the press.
    if (onMouseDown)
        onMouseDown();
}

void CaretButton::paint (juce::Graphics& g)
{
    // Before the first layout the tile is empty and nothing shows.
    const bool hovered = isMouseOver();
    g.setColour (juce::Colours::white.withAlpha (hovered ? 0.3f : 0.2f));
    g.fillRoundedRectangle (m_area, 4.0f);
    g.setOpacity (hovered ? 1.0f : 0.8f);
    // Seven pixels of margin per side: a 30 pixel tile leaves 16 for the caret, and one under 14
    // leaves zero, not a negative size.
    const juce::Rectangle<float> imageArea (m_area.getX() + 7.0f, m_area.getY() + 7.0f, juce::jmax (0.0f, m_area.getWidth() - 14.0f),
                                            juce::jmax (0.0f, m_area.getHeight() - 14.0f));
    g.drawImage (m_image, imageArea, juce::RectanglePlacement::centred);
}

void CaretButton::resized()
{
    m_area = getLocalBounds().toFloat();
}
} // namespace Verod::UI::Components
