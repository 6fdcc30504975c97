/*
 * Drives the combo boxes with real mouse events and with parameter changes, then compares the
 * selected item with the value held by the parameter manager. Messages are pumped between an
 * action and its check wherever the update may arrive asynchronously. Geometry and text rules are
 * tested through static helpers that need no combo, and the drop-down lists through the menu
 * options alone, without opening a menu.
 */
#include "UI/Widgets/VerodCombo.h"

#include "UI/WidgetHarness.h"
#include "UI/Widgets/WidgetFixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace Verod::UI::Components;
using Verod::Tests::MouseHarness;

// The strongest alpha inside an area of a picture.
int paintedAreaAlpha (const juce::Image& image, juce::Rectangle<int> area)
{
    // Stays 0 for an empty area. A single opaque pixel is enough to give 255, so this measures how
    // strongly something is drawn, not how much of it.
    int strongest = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            strongest = juce::jmax (strongest, static_cast<int> (image.getPixelAt (x, y).getAlpha()));
    return strongest;
}

TEST (HorizontalCombo, ReleasePositionPicksTheSegment)
{
    // 220 px and five items: segments 39 wide at x 10, 50, 90, 130, 170, 1-pixel gaps between.
    struct Case
    {
        const char* label;
        float pressX;
        float releaseX;
        int expected; // -1: the selection stays as it was (item 4)
    };
    // Segments start every 40 pixels: the first covers 10 to 48, 49 is the gap and 50 starts the
    // second. A press at 20 lies in segment 0, but the release at 140 lies in the one starting at
    // 130, so item 3 is expected.
    const Case cases[] = {
        { "first segment's left edge", 10, 10, 0 },
        { "first segment's last pixel", 48, 48, 0 },
        { "gap after the first segment", 49, 49, -1 },
        { "second segment's left edge", 50, 50, 1 },
        { "gap after the fourth segment", 169, 169, -1 },
        { "left margin", 5, 5, -1 },
        { "pressed on one, released on another", 20, 140, 3 },
        { "pressed on a gap, released on a segment", 49, 100, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Declared before the combo, which is built from its record and manager, so that it is
        // destroyed after it. The harness comes last for the same reason: its destructor still
        // sends a mouse event and detaches the combo.
        Verod::Tests::WidgetParameters processor;
        // No row names 4 as its target, so every row that hits a segment has to change the value
        // to pass.
        processor.manager().setValue ("choke_0", 4.0f, true);
        VerodHorizontalCombo combo ("Choke", processor.record ("choke_0"), processor.manager(), VerodHorizontalCombo::Small);
        combo.setBounds (0, 0, 220, 40);
        Verod::Tests::pumpMessages();
        // The rows expecting no change prove nothing unless the selection really starts at 4.
        ASSERT_EQ (combo.getSelectedItemIndex(), 4);

        MouseHarness harness (combo);
        harness.press ({ c.pressX, 20 });
        harness.release ({ c.releaseX, 20 });
        Verod::Tests::pumpMessages();
        EXPECT_EQ (combo.getSelectedItemIndex(), c.expected < 0 ? 4 : c.expected);
        EXPECT_EQ (juce::roundToInt (processor.manager().getValue ("choke_0")), c.expected < 0 ? 4 : c.expected);
        // A stock juce::ComboBox opens its list on a press; here the click must choose directly.
        EXPECT_FALSE (combo.isPopupActive());
    }
}

TEST (VerticalCombo, TwoFixedCellsAndHoverThatSurvivesGaps)
{
    Verod::Tests::WidgetParameters processor;
    VerodVerticalCombo combo ("Direction", processor.record ("directionPhrase_0"), processor.manager());
    combo.setBounds (0, 0, 20, 62);
    MouseHarness harness (combo);

    // Cells (0, 3, 20, 20) and (0, 39, 20, 20); between them nothing is hit.
    harness.click ({ 10, 30 });
    Verod::Tests::pumpMessages();
    EXPECT_EQ (combo.getSelectedItemIndex(), 0);
    harness.click ({ 10, 45 });
    Verod::Tests::pumpMessages();
    EXPECT_EQ (combo.getSelectedItemIndex(), 1);
    EXPECT_EQ (processor.manager().getValue ("directionPhrase_0"), 1.0f);

    // The cell under the pointer is drawn at 75 %; over the gap it stays dimmed; leaving clears it.
    auto forwardAlpha = [&] { return paintedAreaAlpha (Verod::Tests::render (combo), { 0, 3, 20, 20 }); };
    harness.move ({ 10, 10 });
    // The level is measured instead of computed from 75 %, since the picture's own alpha also
    // affects it. The checks below only compare against it.
    const int dimmed = forwardAlpha();
    harness.move ({ 10, 30 });
    EXPECT_EQ (forwardAlpha(), dimmed);
    harness.leave();
    // This also proves that the first reading was dimmed at all: if hovering changed nothing, the
    // equality above would still hold, but this would fail.
    EXPECT_GT (forwardAlpha(), dimmed);
}

TEST (SelectorCombo, ClosedBoxShowsTheTextAfterTheFirstSpace)
{
    // Only the first space splits the text, so the second one in "Two  spaces" is kept at the
    // front of the result. Without a space there is nothing to show.
    const std::pair<const char*, const char*> cases[] = {
        { "Sample 10", "10" }, { "Modifier C", "C" }, { "Sample", "" }, { "", "" }, { "Two  spaces", " spaces" },
    };
    for (const auto& [item, shown] : cases)
        EXPECT_EQ (VerodSelectorCombo::shortText (item), juce::String (shown)) << item;
}

TEST (PlaybackCombo, ListItemsPlaceIconAndText)
{
    using Lnf = VerodPlaybackCombo::VerodPlaybackComboLnf;
    // The 20 pixel icon is centred in the 24 pixel row, hence y = 2. It ends at 38 and the text
    // starts 6 pixels later, at 44. The item's text decides whether there is an icon: "Other" gets
    // an empty rectangle.
    const auto hold = Lnf::layoutItem ({ 0, 0, 120, 24 }, "Hold");
    EXPECT_EQ (hold.icon, juce::Rectangle<int> (18, 2, 20, 20));
    EXPECT_EQ (hold.text.getX(), 44);
    EXPECT_EQ (Lnf::layoutItem ({ 0, 0, 120, 24 }, "Latch").icon.getX(), 18);
    EXPECT_TRUE (Lnf::layoutItem ({ 0, 0, 120, 24 }, "Other").icon.isEmpty());
}

TEST (PlaybackCombo, FollowsItsParameterBothWays)
{
    Verod::Tests::WidgetParameters processor;
    VerodPlaybackCombo combo ("Playback", processor.record ("playback_0"), processor.manager());
    EXPECT_EQ (combo.getNumItems(), 2);
    EXPECT_EQ (combo.getSelectedItemIndex(), 0);

    // The synchronous notification lets the parameter be read straight away, whereas the change
    // from the host below needs the message loop to run first.
    combo.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (processor.manager().getValue ("playback_0"), 1.0f);

    processor.parameter ("playback_0").setValueNotifyingHost (0.0f);
    Verod::Tests::pumpMessages();
    EXPECT_EQ (combo.getSelectedItemIndex(), 0);
}

// Both drop-downs open one column under the box, at least as wide, rows as tall as its text, with
// the selection in view; the selector's list opens inside its parent's parent (the page), the
// playback list inside its parent.
TEST (DropDownCombos, ListsOpenUnderTheBoxInsideTheirOwnContainer)
{
    Verod::Tests::WidgetParameters processor;
    VerodSelectorCombo selector (VerodSelectorCombo::Sample);
    VerodPlaybackCombo playback ("Playback", processor.record ("playback_0"), processor.manager());
    selector.addItem ("Sample 1", 1);
    selector.addItem ("Sample 2", 2);
    // This is an item ID, not an index: both boxes select their second item, and the menu options
    // below must name the same ID 2.
    selector.setSelectedId (2, juce::dontSendNotification);
    playback.setSelectedId (2, juce::dontSendNotification);
    juce::Component page, panel;
    page.addAndMakeVisible (panel);
    struct Case
    {
        const char* label;
        juce::ComboBox& box;
        juce::Component* expectedParent;
    };
    const Case cases[] = {
        { "selector", selector, &page },
        { "playback", playback, &panel },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The box has to be in the panel before the options are requested, because the expected
        // container is found relative to its parent.
        panel.addAndMakeVisible (c.box);
        c.box.setBounds (10, 10, 140, 30);
        juce::Label label;
        // The label differs from the box in both directions, so the checks show which one is used:
        // the minimum width of 140 comes from the box, the row height of 22 from the label and not
        // from the box's 30.
        label.setSize (120, 22);
        const auto options = c.box.getLookAndFeel().getOptionsForComboBoxPopupMenu (c.box, label);
        EXPECT_EQ (options.getTargetComponent(), &c.box);
        EXPECT_EQ (options.getParentComponent(), c.expectedParent);
        EXPECT_EQ (options.getItemThatMustBeVisible(), 2);
        EXPECT_EQ (options.getMinimumWidth(), 140);
        EXPECT_EQ (options.getMaximumNumColumns(), 1);
        EXPECT_EQ (options.getStandardItemHeight(), 22);
        panel.removeChildComponent (&c.box);
    }
}
} // namespace
