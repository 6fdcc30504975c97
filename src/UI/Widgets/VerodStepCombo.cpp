/*
 * Lights one cell of a row as a phrase moves through its steps. A ticker started in the
 * constructor calls timerCallback(), which turns the phrase's position into the combo box's
 * selected item. paint() reads that selection back and draws the cells that resized() laid out, so
 * items must be added before the last resize to be shown.
 */
#include "UI/Widgets/VerodStepCombo.h"

#include "UI/Style/VerodLookAndFeel.h"

namespace Verod::UI::Components
{
namespace Palette = Verod::UI::Stylesheet;

VerodStepCombo::VerodStepCombo (juce::String name, Verod::Core::Phrase::Phrase& phrase)
    : juce::ComboBox (name), m_phrase (phrase)
{
    m_ticker.start();
}

VerodStepCombo::~VerodStepCombo()
{
    // The ticker's callback uses this object and m_phrase, so it is stopped before either goes.
    m_ticker.stop();
}

// Left empty so that juce::ComboBox's own handler doesn't open the popup menu.
void VerodStepCombo::mouseDown (const juce::MouseEvent&)
{
}

void VerodStepCombo::mouseUp (const juce::MouseEvent&)
{
}

void VerodStepCombo::paint (juce::Graphics& g)
{
    // Cells can lag behind the items until the next resize; the smaller count keeps the index
    // inside m_cells.
    const int count = juce::jmin (getNumItems(), static_cast<int> (m_cells.size()));
    const int selected = getSelectedItemIndex();
    for (int i = 0; i < count; ++i)
    {
        const auto cell = m_cells[static_cast<size_t> (i)];
        const bool first = i == 0;
        const bool last = i == getNumItems() - 1 && i > 0;
        juce::Path shape;
        // The flags run top left, top right, bottom left, bottom right, so inner cells stay
        // square.
        shape.addRoundedRectangle (cell.getX(), cell.getY(), cell.getWidth(), cell.getHeight(), 4.0f, 4.0f, first, last, first, last);

        const bool isSelected = i == selected;
        g.setColour (isSelected ? Palette::COMBO_SEL_BG : Palette::COMBO_UNSEL_BG);
        g.fillPath (shape);

        g.setColour (isSelected ? Palette::COMBO_SEL_TXT : Palette::COMBO_UNSEL_TXT);
        g.setFont (Palette::getInterRegular().withPointHeight (12.0f).withExtraKerningFactor (0.02f));
        const juce::Rectangle<int> textArea (juce::roundToInt (cell.getX()), juce::roundToInt (cell.getY()),
                                             juce::roundToInt (cell.getWidth()), juce::roundToInt (cell.getHeight()));
        g.drawFittedText (getItemText (i), textArea, juce::Justification::centred, 1);
    }
}

void VerodStepCombo::resized()
{
    // n cells separated by 1-pixel gaps fill the width: 16 in 336 pixels are 20 wide at x 0, 21, 42 ...
    m_cells.clear();
    const int count = getNumItems();
    if (count <= 0)
        return;
    auto area = getLocalBounds().toFloat();
    // A gap is also counted after the last cell: 16 cells in 336 pixels end at 335.
    const float width = (area.getWidth() - static_cast<float> (count)) / static_cast<float> (count);
    for (int i = 0; i < count; ++i)
    {
        m_cells.push_back (area.removeFromLeft (width));
        area.removeFromLeft (1.0f);
    }
}

void VerodStepCombo::timerCallback()
{
    if (! m_phrase.isRunning())
    {
        // Id 0 means no selection, so no cell is lit while the phrase is stopped.
        setSelectedId (0, juce::sendNotificationSync);
        return;
    }
    const int count = getNumItems();
    if (count <= 0)
        return;

    const double step = m_phrase.getCurrentStep();
    // The fraction is dropped and the ends are clamped: with 16 items, 3.7 gives 3 and 16.2 gives
    // 15.
    const int index = juce::jlimit (0, count - 1, static_cast<int> (step));
    if (index != getSelectedItemIndex())
        setSelectedItemIndex (index, juce::sendNotificationSync);
}
} // namespace Verod::UI::Components
