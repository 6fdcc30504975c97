/*
 * Presents a choice parameter as a line of text between two arrows, with a row of dots below
 * marking the position in the list. resized computes the arrow, text and dot areas, which paint
 * draws into and mouseDown tests presses against. A press on an arrow steps the selection,
 * wrapping at the ends, and the attachment carries the change to the parameter. The mouse handlers
 * replace those of juce::ComboBox, so pressing or dragging does not open its popup list.
 */
#include "UI/Layout/FXModeComboBox.h"

#include "UI/Style/Stylesheet.h"
#include "UI/Style/VerodLookAndFeel.h"
#include "VerodImageData.h"

#include <algorithm>

namespace Verod::UI::Components
{
namespace
{
constexpr int k_inset = 3;
constexpr int k_arrowZoneWidth = 8;
constexpr int k_textHeight = 18;
constexpr int k_dotsStripHeight = 6;
constexpr int k_dotSize = 4;
constexpr int k_smallDotSize = 2;
constexpr int k_arrowWidth = 8;
constexpr int k_arrowHeight = 12;

// The arrow picture's place: 8 by 12 points centred in its zone.
juce::Rectangle<float> arrowBounds(juce::Rectangle<int> zone)
{
    return juce::Rectangle<int>(zone.getX() + (zone.getWidth() - k_arrowWidth) / 2,
                                zone.getY() + (zone.getHeight() - k_arrowHeight) / 2, k_arrowWidth, k_arrowHeight)
        .toFloat();
}
} // namespace

FXModeComboBox::FXModeComboBox(const juce::String& name, const ParameterManager::ParamData& param,
                               ParameterManager& manager)
    : juce::ComboBox(name), m_param(param), m_manager(manager)
{
    setRepaintsOnMouseActivity(true);
    m_leftArrow = juce::ImageCache::getFromMemory(Assets::Images::module_left_arrow_png,
                                                  Assets::Images::module_left_arrow_pngSize);
    m_rightArrow = juce::ImageCache::getFromMemory(Assets::Images::module_right_arrow_png,
                                                   Assets::Images::module_right_arrow_pngSize);
    m_font = Verod::UI::Stylesheet::getNexaRegular().withHeight(12.0f);
    // The items must be in place before the attachment is made, because it selects the item for
    // the parameter's current value at once. Ids start at 1 since 0 means no selection.
    addItemList(m_param.choices, 1);
    m_attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(m_manager.getAPVTS(),
                                                                                           m_param.id, *this);
}

FXModeComboBox::~FXModeComboBox()
{
    setLookAndFeel(nullptr);
}

// At 100 by 30 with four items, the inner area is 94 by 24, the arrow zones start at x 3 and 89,
// and the dots start at (36, 22). The base version is not called, so JUCE's own text label is not
// placed and paint draws the text.
void FXModeComboBox::resized()
{
    const int innerWidth = std::max(0, getWidth() - 2 * k_inset);
    const int innerHeight = std::max(0, getHeight() - 2 * k_inset);
    const int height = std::max(0, getHeight());

    const int leftWidth = std::min(k_arrowZoneWidth, innerWidth);
    m_leftArrowZone = { k_inset, -2, leftWidth, height };
    // The right zone takes only what the left one leaves, so the two cannot overlap: an inner
    // width of 10 gives 8 and 2.
    const int rightWidth = std::min(k_arrowZoneWidth, innerWidth - leftWidth);
    m_rightArrowZone = { k_inset + innerWidth - rightWidth, -2, rightWidth, height };

    const int textHeight = std::min(k_textHeight, innerHeight);
    m_textZone = { k_inset, k_inset, innerWidth, textHeight };

    const int stripHeight = std::min(k_dotsStripHeight, innerHeight - textHeight);
    const int stripY = k_inset + innerHeight - stripHeight;
    // Each dot takes 4 points plus a gap of 4, with no gap after the last: four items give 28.
    // Without items the result would be -4, hence the clamp.
    const int dotsWidth = std::max(0, 8 * getNumItems() - 4);
    m_dotsArea = { k_inset + (innerWidth - dotsWidth) / 2, stripY + (stripHeight - k_dotSize) / 2, dotsWidth, k_dotSize };
}

void FXModeComboBox::paint(juce::Graphics& g)
{
    const auto colour = Verod::UI::Stylesheet::BLUE;
    g.setColour(colour);
    g.setFont(m_font);
    const auto text = getText().isEmpty() ? juce::String("Mode") : getText();
    g.drawFittedText(text, m_textZone.translated(0, 3), juce::Justification::centred, 1);

    const int numItems = getNumItems();
    if (numItems > 0)
    {
        const int selected = getSelectedItemIndex();
        int x = m_dotsArea.getX();
        const int right = m_dotsArea.getRight();
        for (int item = 0; item < numItems; ++item)
        {
            // Advances by a dot and then a gap, both cut off at the right edge. Four dots starting
            // at 36 fall at 36, 44, 52 and 60.
            const int cellWidth = std::min(k_dotSize, std::max(0, right - x));
            const juce::Rectangle<int> cell { x, m_dotsArea.getY(), cellWidth, m_dotsArea.getHeight() };
            x += cellWidth;
            x += std::min(k_dotSize, std::max(0, right - x));
            if (item == selected)
            {
                g.setColour(colour);
                g.fillEllipse(cell.toFloat());
            }
            else
            {
                g.setColour(colour.withAlpha(0.5f));
                // Unselected dots are 2 points wide, centred in the 4-point cell: the cell at 44
                // draws from 45 to 47.
                g.fillEllipse(juce::Rectangle<int>(cell.getX() + (cell.getWidth() - k_smallDotSize) / 2,
                                                   cell.getY() + (cell.getHeight() - k_smallDotSize) / 2,
                                                   k_smallDotSize, k_smallDotSize)
                                  .toFloat());
            }
        }
    }

    // Images are drawn with the current colour's opacity, so without this the arrows would be half
    // transparent whenever the last dot is unselected.
    g.setOpacity(1.0f);
    g.drawImage(m_leftArrow, arrowBounds(m_leftArrowZone));
    g.drawImage(m_rightArrow, arrowBounds(m_rightArrowZone));
}

void FXModeComboBox::mouseDown(const juce::MouseEvent& event)
{
    const int numItems = getNumItems();
    // With no items there is nothing to step to (and no count to wrap by).
    if (! isEnabled() || numItems == 0)
        return;

    const auto position = event.position.toInt();
    const int current = getSelectedItemIndex();
    // Each zone is widened by half the other's width, normally 4 points on every side, to be
    // easier to hit. Stepping right from the last of four items gives (3 + 1) % 4 = 0; stepping
    // left from 0 gives 3.
    if (m_rightArrowZone.expanded(m_leftArrowZone.getWidth() / 2).contains(position))
        setSelectedItemIndex((current + 1) % numItems, juce::sendNotificationAsync);
    else if (m_leftArrowZone.expanded(m_rightArrowZone.getWidth() / 2).contains(position))
        setSelectedItemIndex(current > 0 ? current - 1 : current - 1 + numItems, juce::sendNotificationAsync);
}

void FXModeComboBox::mouseMove(const juce::MouseEvent&)
{
    repaint();
}

void FXModeComboBox::mouseUp(const juce::MouseEvent&)
{
}

// Left empty on purpose of behaviour: the base class would open its popup on a drag.
void FXModeComboBox::mouseDrag(const juce::MouseEvent&)
{
}

void FXModeComboBox::parentHierarchyChanged()
{
}
} // namespace Verod::UI::Components
