/*
 * Implements the editor's combo boxes, drawn either as a row or column of visible choices or as a
 * box with a drop-down list. Parameter-bound boxes fill themselves from the parameter's choices in
 * attachChoices and are then kept in step with it by an attachment. The visible-choice types
 * replace the framework's mouse handling: resized stores one rectangle per choice, a release
 * inside a rectangle selects the item with the same index, and paint draws from the same
 * rectangles, so these must follow the order of the choices. The drop-down types leave input to
 * the framework; two of them change the drawing through a look-and-feel they own and install.
 */
#include "UI/Widgets/VerodCombo.h"

#include "VerodFontData.h"
#include "VerodImageData.h"

namespace Verod::UI::Components
{
namespace Palette = Verod::UI::Stylesheet;

namespace
{
#define VEROD_IMAGE(name) juce::ImageCache::getFromMemory (Assets::Images::name, Assets::Images::name##Size)

// Choice i becomes item ID i + 1, since ID 0 means no selection in a ComboBox; choices A and B get
// IDs 1 and 2 at indices 0 and 1. The items go in first because the attachment selects the
// parameter's current choice when it is built and needs an item to select.
std::unique_ptr<ComboAttachment> attachChoices (juce::ComboBox& box, const ParameterManager::ParamData& parameter,
                                                ParameterManager& manager)
{
    box.addItemList (parameter.choices, 1);
    return std::make_unique<ComboAttachment> (manager.getAPVTS(), parameter.id, box);
}

// The first rectangle holding the point wins; -1 when none does.
int cellAt (const std::vector<juce::Rectangle<float>>& cells, juce::Point<int> position)
{
    const auto point = position.toFloat();
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i].contains (point))
            return static_cast<int> (i);
    return -1;
}

// A ComboBox also hears the mouse events of its inner label, and these carry the label's
// coordinates; converting makes them comparable with the cells.
juce::Point<int> positionIn (juce::Component& component, const juce::MouseEvent& event)
{
    return event.getEventRelativeTo (&component).getPosition();
}

void selectCellUnderRelease (juce::ComboBox& box, const std::vector<juce::Rectangle<float>>& cells,
                             const juce::MouseEvent& event)
{
    // Only where the button is released counts; the press may have started elsewhere.
    const int index = cellAt (cells, positionIn (box, event));
    if (index < 0)
        return;
    // The cell index doubles as the item index. The notification is what lets the attachment write
    // the choice to the parameter.
    box.setSelectedItemIndex (index, juce::sendNotification);
    box.repaint();
}

void followHover (juce::ComboBox& box, const std::vector<juce::Rectangle<float>>& cells, const juce::MouseEvent& event,
                  int& hoveredIndex)
{
    // Over a gap the last hovered cell stays dimmed.
    const int index = cellAt (cells, positionIn (box, event));
    if (index < 0)
        return;
    hoveredIndex = index;
    box.repaint();
}

// The border is centred on the body's edge, which is also the edge of the menu, so of its 2 pixels
// only the inner one is visible along the straight sides.
void drawPopupBody (juce::Graphics& g, int width, int height)
{
    const juce::Rectangle<float> body (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height));
    g.fillAll (juce::Colours::transparentBlack);
    g.setColour (juce::Colours::white);
    g.fillRoundedRectangle (body, 3.0f);
    g.setColour (juce::Colours::black.withAlpha (0.1f));
    g.drawRoundedRectangle (body, 3.0f, 2.0f);
}

juce::Path roundedArrow (juce::Point<float> tip, juce::Point<float> right, juce::Point<float> left)
{
    juce::Path triangle;
    triangle.startNewSubPath (tip);
    triangle.lineTo (right);
    triangle.lineTo (left);
    triangle.closeSubPath();
    return triangle.createPathWithRoundedCorners (2.0f);
}

juce::Font interMedium (float pointHeight)
{
    return Palette::getInterMedium().withPointHeight (pointHeight).withExtraKerningFactor (0.02f);
}

juce::Rectangle<int> roundedToPixels (juce::Rectangle<float> r)
{
    return { juce::roundToInt (r.getX()), juce::roundToInt (r.getY()), juce::roundToInt (r.getWidth()),
             juce::roundToInt (r.getHeight()) };
}

// A drop-down's list: one column at least as wide as the box, rows as tall as its text, the
// selected item shown and highlighted, opening inside parent.
juce::PopupMenu::Options listOptions (juce::ComboBox& box, juce::Label& label, juce::Component* parent)
{
    // The row height comes from the label, so positionComboBoxText decides it: both look-and-feels
    // below make the label 2 pixels lower than the box.
    return juce::PopupMenu::Options()
        .withTargetComponent (&box)
        .withItemThatMustBeVisible (box.getSelectedId())
        .withInitiallySelectedItem (box.getSelectedId())
        .withMinimumWidth (box.getWidth())
        .withMaximumNumColumns (1)
        .withParentComponent (parent)
        .withStandardItemHeight (label.getHeight());
}
} // namespace

// ---------------------------------------------------------------------------------------------

VerodCombo::VerodCombo (juce::String name, const ParameterManager::ParamData& parameter, ParameterManager& manager)
    : juce::ComboBox (name), m_parameter (parameter), m_manager (manager)
{
    m_attachment = attachChoices (*this, m_parameter, m_manager);
}

VerodCombo::~VerodCombo() = default;

// ---------------------------------------------------------------------------------------------

VerodCellCombo::VerodCellCombo (juce::String name, const ParameterManager::ParamData& parameter, ParameterManager& manager)
    : juce::ComboBox (name), m_parameter (parameter), m_manager (manager)
{
    m_attachment = attachChoices (*this, m_parameter, m_manager);
}

VerodCellCombo::~VerodCellCombo() = default;

// Shared input handling for boxes whose choices are all visible. Derived classes set m_cells in
// resized and read m_hoveredIndex in paint.
void VerodCellCombo::mouseMove (const juce::MouseEvent& event)
{
    followHover (*this, m_cells, event, m_hoveredIndex);
}

void VerodCellCombo::mouseExit (const juce::MouseEvent&)
{
    // -1 matches no cell, so the next paint shows none as hovered.
    m_hoveredIndex = -1;
    repaint();
}

// The framework's handler would open the drop-down list on a press; overriding it without calling
// the base keeps the list closed.
void VerodCellCombo::mouseDown (const juce::MouseEvent&)
{
}

void VerodCellCombo::mouseUp (const juce::MouseEvent& event)
{
    selectCellUnderRelease (*this, m_cells, event);
}

// ---------------------------------------------------------------------------------------------

VerodVerticalCombo::VerodVerticalCombo (juce::String name, const ParameterManager::ParamData& parameter,
                                        ParameterManager& manager)
    : VerodCellCombo (name, parameter, manager)
{
    m_images = { VEROD_IMAGE (arrow_forward_off_png), VEROD_IMAGE (arrow_forward_on_png),
                 VEROD_IMAGE (arrow_backwards_off_png), VEROD_IMAGE (arrow_backwards_on_png) };
}

VerodVerticalCombo::~VerodVerticalCombo() = default;

void VerodVerticalCombo::paint (juce::Graphics& g)
{
    const int selected = getSelectedItemIndex();
    // Before the first resized there are no cells, so nothing is drawn.
    const int drawn = juce::jmin (getNumItems(), static_cast<int> (m_cells.size()));
    for (int i = 0; i < drawn; ++i)
    {
        g.setOpacity (i == m_hoveredIndex ? 0.75f : 1.0f);
        // The pictures lie in pairs, off before on. With item 1 selected, item 0 uses picture 2 *
        // 0 + 0 = 0 and item 1 uses 2 * 1 + 1 = 3, its on picture.
        const auto& image = m_images[static_cast<size_t> (2 * i + (i == selected ? 1 : 0))];
        g.drawImage (image, m_cells[static_cast<size_t> (i)], juce::RectanglePlacement::stretchToFit);
    }
}

void VerodVerticalCombo::resized()
{
    // Fixed places that do not depend on the component's size: the second ends at y 59, and a
    // lower component would cut it off. The 16 pixels between them belong to no cell, so a release
    // there selects nothing.
    m_cells = { { 0.0f, 3.0f, 20.0f, 20.0f }, { 0.0f, 39.0f, 20.0f, 20.0f } };
}

// ---------------------------------------------------------------------------------------------

VerodHorizontalCombo::VerodHorizontalCombo (juce::String name, const ParameterManager::ParamData& parameter,
                                            ParameterManager& manager, Type type)
    : juce::ComboBox (name), m_parameter (parameter), m_manager (manager), m_type (type)
{
    m_attachment = attachChoices (*this, m_parameter, m_manager);
    // The manager's value is cast straight to an item index, dropping any fraction. The items must
    // already be in the box, so this follows attachChoices.
    setSelectedItemIndex (static_cast<int> (m_manager.getValue (m_parameter.id)), juce::sendNotificationAsync);
    m_smallShadow = VEROD_IMAGE (hor_combo_small_shadow_png);
    m_largeShadow = VEROD_IMAGE (hor_combo_large_shadow_png);
}

VerodHorizontalCombo::~VerodHorizontalCombo() = default;

// As in VerodCellCombo, a press must not open the list.
void VerodHorizontalCombo::mouseDown (const juce::MouseEvent&)
{
}

void VerodHorizontalCombo::mouseUp (const juce::MouseEvent& event)
{
    selectCellUnderRelease (*this, m_segments, event);
}

void VerodHorizontalCombo::paint (juce::Graphics& g)
{
    const int count = getNumItems();
    // Compared unsigned, so the -1 of an empty selection matches no segment.
    const auto selected = static_cast<unsigned> (getSelectedItemIndex());

    for (int i = 0; i < count && i < static_cast<int> (m_segments.size()); ++i)
    {
        const auto segment = m_segments[static_cast<size_t> (i)];
        const bool isSelected = static_cast<unsigned> (i) == selected;
        const bool first = i == 0;
        // Of three items the first rounds its left corners, the last its right ones and the middle
        // none, so unselected segments read as one bar.
        const bool last = i == count - 1 && i > 0;

        if (isSelected)
        {
            // Drawn before the body, which covers its middle. The shadow reaches 5 pixels out at
            // the sides and 7 below, within the 10-pixel margin that resized leaves around the
            // segments.
            const auto& shadow = m_type == Small ? m_smallShadow : m_largeShadow;
            g.drawImage (shadow, segment.expanded (5.0f).translated (0.0f, 2.0f), juce::RectanglePlacement::fillDestination);
            g.setColour (Palette::COMBO_SEL_BG2);
            g.fillRoundedRectangle (segment.expanded (2.0f, 0.0f), 3.0f);
        }
        else
        {
            juce::Path shape;
            shape.addRoundedRectangle (segment.getX(), segment.getY(), segment.getWidth(), segment.getHeight(), 3.0f, 3.0f,
                                       first, last, first, last);
            g.setColour (Palette::COMBO_UNSEL_BG);
            g.fillPath (shape);
        }

        const auto text = getItemText (i);
        if (text == "-")
            g.setFont (Palette::getFontAwesomeSolid().withPointHeight (13.0f));
        else if (m_type == Small)
            g.setFont (interMedium (13.0f));
        else
            g.setFont (Palette::getNexaRegular().withPointHeight (14.0f));
        g.setColour (isSelected ? Palette::COMBO_SEL_TXT : Palette::COMBO_UNSEL_TXT);
        g.drawFittedText (text, roundedToPixels (segment), juce::Justification::centred, 1);
    }
}

void VerodHorizontalCombo::resized()
{
    // The layout depends on the item count, so the items must be in place before the first resize,
    // as the constructor sees to; a later change of items needs another call.
    m_segments.clear();
    const int count = getNumItems();
    if (count <= 0)
        return;

    // Segments of equal width, each followed by a 1-pixel gap.
    auto area = getLocalBounds().toFloat().reduced (10.0f);
    // A box 320 wide with 3 items leaves 300 pixels inside the margin, so each segment is (300 -
    // 3) / 3 = 99 wide, at x 10, 110 and 210. The last gap falls at the right end.
    const float width = (area.getWidth() - static_cast<float> (count)) / static_cast<float> (count);
    for (int i = 0; i < count; ++i)
    {
        m_segments.push_back (area.removeFromLeft (width));
        area.removeFromLeft (1.0f);
    }
}

// ---------------------------------------------------------------------------------------------

VerodHorizontalComboIcons::VerodHorizontalComboIcons (juce::String name, const ParameterManager::ParamData& parameter,
                                                      ParameterManager& manager)
    : VerodCellCombo (name, parameter, manager)
{
    m_images = { VEROD_IMAGE (mod_sine_icon_png), VEROD_IMAGE (mod_triup_icon_png), VEROD_IMAGE (mod_tridown_icon_png),
                 VEROD_IMAGE (mod_random_icon_png) };
}

VerodHorizontalComboIcons::~VerodHorizontalComboIcons() = default;

void VerodHorizontalComboIcons::paint (juce::Graphics& g)
{
    const int selected = getSelectedItemIndex();
    const int drawn = juce::jmin (getNumItems(), static_cast<int> (m_cells.size()), static_cast<int> (m_images.size()));
    for (int i = 0; i < drawn; ++i)
    {
        const bool isSelected = i == selected;
        // For the pictures only the alpha of this colour counts, as drawImage takes its opacity
        // from the current colour. Unselected icons rest at half strength and brighten to 75
        // percent under the pointer; the selected one does not react.
        g.setColour (Palette::LABEL_COLOUR.withAlpha (isSelected ? 1.0f : 0.5f));
        if (! isSelected && i == m_hoveredIndex)
            g.setOpacity (0.75f);
        g.drawImage (m_images[static_cast<size_t> (i)], m_cells[static_cast<size_t> (i)], juce::RectanglePlacement::stretchToFit);
    }
}

void VerodHorizontalComboIcons::resized()
{
    // The heights differ but each cell is centred on y 6.5: 0 + 13 / 2, 1.5 + 10 / 2 and 1.25 +
    // 10.5 / 2. Cells start 32 pixels apart, leaving 12 pixels between them that select nothing.
    m_cells = { { 0.0f, 0.0f, 20.0f, 13.0f }, { 32.0f, 1.5f, 20.0f, 10.0f }, { 64.0f, 1.5f, 20.0f, 10.0f }, { 96.0f, 1.25f, 20.0f, 10.5f } };
}

// ---------------------------------------------------------------------------------------------

VerodSelectorCombo::VerodSelectorComboLnf::VerodSelectorComboLnf()
{
    // A transparent list background makes the framework's list non-opaque, so the corners
    // outside the rounded body stay see-through.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::ComboBox::textColourId, Palette::BTN_TEXT);
}

VerodSelectorCombo::VerodSelectorComboLnf::~VerodSelectorComboLnf() = default;

void VerodSelectorCombo::VerodSelectorComboLnf::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    drawPopupBody (g, width, height);
}

// Separator, disabled and submenu flags are ignored, so such rows would look like ordinary ones.
// Highlight is tested before tick: the ticked row under the pointer shows the highlight colour.
void VerodSelectorCombo::VerodSelectorComboLnf::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                                   bool, bool, bool isHighlighted, bool isTicked, bool,
                                                                   const juce::String& text, const juce::String&,
                                                                   const juce::Drawable*, const juce::Colour*)
{
    if (isHighlighted)
    {
        g.setColour (Palette::LIGHT_GREY);
        g.fillRect (area);
    }
    else if (isTicked)
    {
        g.setColour (Palette::COMBO_HIGHLIGHT);
        g.fillRect (area);
    }

    // For a row 120 wide at x 0 the text loses 1 pixel, then min(5, 120 / 20) = 5 on each side,
    // then 12 more on the left, so it starts at x 18 and is 96 wide. Below 100 pixels the middle
    // margin shrinks with the row.
    auto textArea = area.reduced (1);
    textArea = textArea.reduced (juce::jmin (5, area.getWidth() / 20), 0);
    textArea.removeFromLeft (12);
    g.setColour (Palette::COMBO_TXT);
    g.setFont (interMedium (12.0f));
    g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1);
}

int VerodSelectorCombo::VerodSelectorComboLnf::getPopupMenuBorderSize()
{
    return 0;
}

void VerodSelectorCombo::VerodSelectorComboLnf::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                                              int buttonX, int buttonY, int buttonW, int buttonH,
                                                              juce::ComboBox& box)
{
    const juce::Rectangle<float> body (1.0f, 1.0f, static_cast<float> (juce::jmax (0, width - 2)),
                                       static_cast<float> (juce::jmax (0, height - 2)));
    const bool open = box.isPopupActive();
    if (open)
    {
        g.setColour (Palette::COMBO_BORDER);
        g.fillRoundedRectangle (body, 3.0f);
    }
    const bool active = box.isMouseOver (false) || box.isMouseButtonDown (false) || open;
    g.setColour (active ? Palette::COMBO_BORDER_HOVER : Palette::COMBO_BORDER);
    g.drawRoundedRectangle (body, 3.0f, 1.0f);

    // The arrow sits 4 pixels left of the button area. For a button area at 80, 0 of 20 by 20 the
    // tip is at 86, 12.5 and the upper corners are at 91, 7.5 and 81, 7.5, so it points down.
    const auto ax = static_cast<float> (buttonX - 4), ay = static_cast<float> (buttonY);
    const auto aw = static_cast<float> (buttonW), ah = static_cast<float> (buttonH);
    g.setColour (open ? Palette::DARK_GREY : Palette::COMBO_ARROW_FILL);
    g.fillPath (roundedArrow ({ ax + 0.5f * aw, ay + 0.625f * ah }, { ax + 0.75f * aw, ay + 0.375f * ah },
                              { ax + 0.25f * aw, ay + 0.375f * ah }));

    g.setColour (Palette::SECONDARY);
    g.setFont (getComboBoxFont (box));
    g.drawFittedText (shortText (box.getText()), { 8, 1, box.getWidth() - 30, box.getHeight() - 2 },
                      juce::Justification::centred, 1);
}

juce::Font VerodSelectorCombo::VerodSelectorComboLnf::getComboBoxFont (juce::ComboBox&)
{
    return font;
}

void VerodSelectorCombo::VerodSelectorComboLnf::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label stays invisible; drawComboBox draws the short text itself.
    label.setBounds (8, 1, box.getWidth() - 30, box.getHeight() - 2);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, juce::Colours::transparentBlack);
    label.setFont (getComboBoxFont (box));
}

juce::PopupMenu::Options VerodSelectorCombo::VerodSelectorComboLnf::getOptionsForComboBoxPopupMenu (juce::ComboBox& box,
                                                                                                   juce::Label& label)
{
    // Opening in the grandparent lets the list extend past the box's direct parent. Without a
    // parent or grandparent the option is null and the menu opens as a window of its own.
    auto* parent = box.getParentComponent();
    return listOptions (box, label, parent != nullptr ? parent->getParentComponent() : nullptr);
}

VerodSelectorCombo::VerodSelectorCombo (Type type) : m_type (type)
{
    setOpaque (false);
    setLookAndFeel (&m_lookAndFeel);
    const auto face = m_type == Sample ? Palette::getInterSemiBold() : Palette::getRubikMedium();
    m_lookAndFeel.font = face.withPointHeight (12.0f).withExtraKerningFactor (0.02f);
}

VerodSelectorCombo::~VerodSelectorCombo()
{
    // m_lookAndFeel is a member and dies before the ComboBox base, which must not be left pointing
    // at it.
    setLookAndFeel (nullptr);
}

// Drops everything up to the first space: "01 Warm Pad" becomes "Warm Pad", and later spaces stay.
// An item without a space gives an empty string.
juce::String VerodSelectorCombo::shortText (const juce::String& itemText)
{
    return itemText.fromFirstOccurrenceOf (" ", false, true);
}

// ---------------------------------------------------------------------------------------------

VerodPlaybackCombo::VerodPlaybackComboLnf::VerodPlaybackComboLnf() = default;

VerodPlaybackCombo::VerodPlaybackComboLnf::~VerodPlaybackComboLnf() = default;

void VerodPlaybackCombo::VerodPlaybackComboLnf::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    drawPopupBody (g, width, height);
}

namespace
{
// The match is exact and case-sensitive. Other text gives a null image, which callers test with
// isValid.
juce::Image playbackIconFor (const juce::String& text)
{
    if (text == "Hold")
        return VEROD_IMAGE (trigger_icon_png);
    if (text == "Latch")
        return VEROD_IMAGE (toggle_icon_png);
    return {};
}
} // namespace

VerodPlaybackCombo::VerodPlaybackComboLnf::ItemLayout
VerodPlaybackCombo::VerodPlaybackComboLnf::layoutItem (juce::Rectangle<int> area, const juce::String& text)
{
    if (text != "Hold" && text != "Latch")
        return {};

    // For a row of 120 by 24 at the origin the margin is 5 and the inner area starts at 6, 1 with
    // size 108 by 22. The icon lands at 18, 2, and the text starts at x 44 with width 70, ending
    // at the inner right edge of 114.
    const int margin = juce::jmin (5, area.getWidth() / 20);
    const int innerX = area.getX() + 1 + margin;
    const int innerY = area.getY() + 1;
    const int innerWidth = juce::jmax (0, area.getWidth() - 2) - 2 * margin;
    const int innerHeight = juce::jmax (0, area.getHeight() - 2);

    // Narrow items pull the icon left so it stays inside them.
    const int clampedWidth = juce::jlimit (12, 32, innerWidth);
    // An inner width of 26 moves the icon 3 pixels left; the shift stops at 10, reached at a width
    // of 12 or less.
    const int iconX = innerX + 12 - (32 - clampedWidth) / 2;
    const int iconY = innerY + (innerHeight - 20) / 2;

    ItemLayout layout;
    layout.icon = { iconX, iconY, 20, 20 };
    layout.text = { innerX + iconX + 20, innerY, juce::jmax (0, juce::jmax (0, innerWidth) - (iconX + 20)), innerHeight };
    return layout;
}

void VerodPlaybackCombo::VerodPlaybackComboLnf::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                                   bool, bool, bool isHighlighted, bool isTicked, bool,
                                                                   const juce::String& text, const juce::String&,
                                                                   const juce::Drawable*, const juce::Colour*)
{
    if (isHighlighted || isTicked)
    {
        g.setColour (Palette::LIGHT_GREY);
        g.fillRect (area);
    }

    const auto icon = playbackIconFor (text);
    // A row whose text has no icon gets its background but no text.
    if (! icon.isValid())
        return;

    const auto layout = layoutItem (area, text);
    g.drawImage (icon, layout.icon.toFloat(), juce::RectanglePlacement::stretchToFit);
    g.setColour (findColour (juce::ComboBox::textColourId));
    g.setFont (Palette::getNexaRegular().withPointHeight (14.0f));
    g.drawFittedText (text, layout.text, juce::Justification::centredLeft, 1);
}

int VerodPlaybackCombo::VerodPlaybackComboLnf::getPopupMenuBorderSize()
{
    return 0;
}

void VerodPlaybackCombo::VerodPlaybackComboLnf::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                                              int buttonX, int buttonY, int buttonW, int buttonH,
                                                              juce::ComboBox& box)
{
    g.setColour (juce::Colours::white);
    g.fillRoundedRectangle (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height), 3.0f);

    const auto bx = static_cast<float> (buttonX), by = static_cast<float> (buttonY);
    const auto bw = static_cast<float> (buttonW), bh = static_cast<float> (buttonH);
    g.setColour (Palette::COMBO_ARROW_FILL);
    g.fillPath (roundedArrow ({ bx + 0.5f * bw, by + 0.6f * bh }, { bx + 0.7f * bw, by + 0.4f * bh }, { bx + 0.3f * bw, by + 0.4f * bh }));

    // Installed only on a playback combo: the text comes from its parameter's choices.
    auto* combo = dynamic_cast<VerodPlaybackCombo*> (&box);
    if (combo == nullptr)
        return;
    // With nothing selected the index is -1, for which StringArray returns an empty string; the
    // box then shows neither text nor icon.
    const auto text = combo->getParameter().choices[box.getSelectedItemIndex()];

    g.setColour (findColour (juce::ComboBox::textColourId));
    g.setFont (Palette::getNexaRegular().withPointHeight (14.0f));
    g.drawFittedText (text, { 30, 0, width - buttonW - 30, height }, juce::Justification::centred, 1);

    const auto icon = playbackIconFor (text);
    if (icon.isValid())
        g.drawImage (icon, juce::Rectangle<int> (10, (height - 20) / 2, 20, 20).toFloat(), juce::RectanglePlacement::stretchToFit);
}

juce::Font VerodPlaybackCombo::VerodPlaybackComboLnf::getComboBoxFont (juce::ComboBox&)
{
    return Palette::getNexaRegular().withPointHeight (14.0f);
}

void VerodPlaybackCombo::VerodPlaybackComboLnf::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label is transparent because drawComboBox draws the text; its height still matters as
    // the row height of the list.
    label.setBounds (1, 1, box.getWidth() - 30, box.getHeight() - 2);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (getComboBoxFont (box));
    label.setColour (juce::Label::textColourId, juce::Colours::transparentBlack);
}

juce::PopupMenu::Options VerodPlaybackCombo::VerodPlaybackComboLnf::getOptionsForComboBoxPopupMenu (juce::ComboBox& box,
                                                                                                   juce::Label& label)
{
    // Opens in the direct parent, one level lower than the selector's list, so that component's
    // bounds limit it.
    return listOptions (box, label, box.getParentComponent());
}

VerodPlaybackCombo::VerodPlaybackCombo (juce::String name, const ParameterManager::ParamData& parameter,
                                        ParameterManager& manager)
    : juce::ComboBox (name), m_parameter (parameter), m_manager (manager)
{
    m_attachment = attachChoices (*this, m_parameter, m_manager);
    setLookAndFeel (&m_lookAndFeel);
}

VerodPlaybackCombo::~VerodPlaybackCombo()
{
    // Detached for the same reason as in VerodSelectorCombo: the member is destroyed before the
    // base.
    setLookAndFeel (nullptr);
}

const ParameterManager::ParamData& VerodPlaybackCombo::getParameter() const
{
    return m_parameter;
}
} // namespace Verod::UI::Components
