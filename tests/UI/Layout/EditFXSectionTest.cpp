/*
 * Runs the effects row on a real processor and checks where its three module panels and the global
 * panel stand when modules are expanded, moved, dragged or reordered from outside. The module
 * order lives in the processor's state tree: a drag or moveModule() writes it, and the panels
 * slide to the slots it gives. Tests therefore look at both ends, the stored order and the panel
 * bounds. Clicks and slides finish in the message loop, so bounds are read after pumpMessages() or
 * settle(), except where a test looks at the state in mid-drag.
 */
#include "UI/Layout/EditFXSection.h"

#include "UI/Layout/EditPageFixture.h"
#include "UI/WidgetHarness.h"

#include <gtest/gtest.h>


namespace Verod::Tests
{
namespace
{
using Verod::UI::Components::BaseEditPanel;
using Verod::UI::Layout::EditFXSection;

const juce::Identifier k_orderId { "processor_order" };

// Counts the notifications of "processor_order" on the state tree.
struct OrderWatcher : juce::ValueTree::Listener
{
    // The listener goes on the member and not on the parameter: JUCE ties listeners to the
    // ValueTree object they were added to, and the parameter is gone once the constructor ends.
    // Both objects refer to the same shared data.
    explicit OrderWatcher(juce::ValueTree tree) : state(tree) { state.addListener(this); }
    ~OrderWatcher() override { state.removeListener(this); }
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property) override
    {
        // The comparison adds 1 for the order property and 0 for any other.
        changes += property == k_orderId;
    }
    juce::ValueTree state;
    int changes = 0;
};

// The row at its normal size over a plain backdrop, so snapshots show what the page would.
struct Backdrop : juce::Component
{
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFFF5F5F5)); }
};

class EditFXSectionTest : public EditPageFixture
{
protected:
    // The base class makes the processor that the row is built on, so it has to run first. The
    // slot numbers in the tests all rest on the 1208 by 181 size set here.
    void SetUp() override
    {
        EditPageFixture::SetUp();
        m_row = std::make_unique<EditFXSection>(*m_processor);
        m_row->setBounds(0, 0, 1208, 181);
        m_backdrop.setSize(1208, 181);
        m_backdrop.addAndMakeVisible(*m_row);
    }

    // Runs in the reverse order of SetUp(): the row holds on to the processor and has to be gone
    // before the base class destroys it.
    void TearDown() override
    {
        m_backdrop.removeChildComponent(m_row.get());
        m_row.reset();
        EditPageFixture::TearDown();
    }

    // The result is dereferenced unchecked, so type has to be one of the row's own names: Delay,
    // Reverb or Modulation.
    BaseEditPanel& panel(const char* type) { return *m_row->getPanelForType(type); }
    juce::Rectangle<int> slotOf(const char* type) { return panel(type).getBounds(); }
    // Writes through the processor and not the row, so to the row it looks like a change made
    // elsewhere.
    void writeOrder(const juce::StringArray& names)
    {
        juce::Array<juce::var> order;
        for (const auto& name : names)
            order.add(name);
        m_processor->writeDspOrderArray(order);
    }
    // Waits for all three panels to stop sliding. A timeout is not reported here; it shows up as a
    // wrong position in the checks that follow.
    void settle()
    {
        pumpUntil([this] {
            for (const char* type : { "Delay", "Reverb", "Modulation" })
                if (panel(type).isAnimating())
                    return false;
            return true;
        });
    }

    Backdrop m_backdrop;
    std::unique_ptr<EditFXSection> m_row;
};

TEST_F(EditFXSectionTest, SlotsFollowTheExpandedModule)
{
    struct Case
    {
        const char* expand;
        int delayX, reverbX, modulationX, globalX, globalWidth;
        int delayWidth, reverbWidth, modulationWidth;
    };
    // Panels stand side by side without gaps and the global panel takes the rest. With none
    // expanded that is 3 x 264 = 792 plus 416; with one expanded it is 584 + 2 x 105 = 794 plus
    // 414. Both add up to 1208.
    const Case cases[] {
        { nullptr, 0, 264, 528, 792, 416, 264, 264, 264 },
        { "Reverb", 0, 105, 689, 794, 414, 105, 584, 105 },
        { "Delay", 0, 584, 689, 794, 414, 584, 105, 105 },
        { "Modulation", 0, 105, 210, 794, 414, 105, 105, 584 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expand == nullptr ? "none" : c.expand);
        // Collapses what the previous case left open, so that each case starts from three equal
        // panels.
        for (const char* type : { "Delay", "Reverb", "Modulation" })
            if (panel(type).isAdvanced())
                panel(type).getExpandButton().triggerClick();
        if (c.expand != nullptr)
            panel(c.expand).getExpandButton().triggerClick();
        // triggerClick() only posts the click, so both the collapse and the expansion happen in
        // here, in the order they were posted.
        pumpMessages(10);
        EXPECT_EQ(slotOf("Delay"), juce::Rectangle<int>(c.delayX, 0, c.delayWidth, 181));
        EXPECT_EQ(slotOf("Reverb"), juce::Rectangle<int>(c.reverbX, 0, c.reverbWidth, 181));
        EXPECT_EQ(slotOf("Modulation"), juce::Rectangle<int>(c.modulationX, 0, c.modulationWidth, 181));
        EXPECT_EQ(m_row->getGlobalPanel().getBounds(), juce::Rectangle<int>(c.globalX, 0, c.globalWidth, 181));
    }
}

TEST_F(EditFXSectionTest, ExpandingAnotherModuleCollapsesTheFirst)
{
    panel("Delay").getExpandButton().triggerClick();
    panel("Reverb").getExpandButton().triggerClick();
    pumpMessages(10);
    EXPECT_FALSE(panel("Delay").isAdvanced());
    // Delay's button was not clicked a second time, so its toggle has to be cleared by the row
    // when Reverb opens.
    EXPECT_FALSE(panel("Delay").getExpandButton().getToggleState());
    EXPECT_TRUE(panel("Reverb").isAdvanced());
    EXPECT_EQ(slotOf("Delay").getWidth(), 105);
    EXPECT_EQ(slotOf("Reverb").getWidth(), 584);

    // A click on the module that is already open closes it and leaves none expanded.
    panel("Reverb").getExpandButton().triggerClick();
    pumpMessages(10);
    for (const char* type : { "Delay", "Reverb", "Modulation" })
    {
        EXPECT_FALSE(panel(type).getExpandButton().getToggleState()) << type;
        EXPECT_EQ(slotOf(type).getWidth(), 264) << type;
    }
}

TEST_F(EditFXSectionTest, MoveModuleShiftsTheEntriesBetween)
{
    struct Case
    {
        int source, target;
        juce::StringArray expected;
        int notifications;
    };
    // The moved entry ends up at the target index and those between close the gap. A target past
    // the end counts as the last place, so 0 to 5 gives the same as 0 to 2. Moving an entry onto
    // itself writes nothing.
    const Case cases[] {
        { 0, 2, { "Reverb", "Modulation", "Delay" }, 1 },
        { 2, 0, { "Modulation", "Delay", "Reverb" }, 1 },
        { 0, 1, { "Reverb", "Delay", "Modulation" }, 1 },
        { 1, 1, { "Delay", "Reverb", "Modulation" }, 0 },
        { 0, 5, { "Reverb", "Modulation", "Delay" }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.source) + " -> " + juce::String(c.target));
        writeOrder({ "Delay", "Reverb", "Modulation" });
        // Created after the starting order is written, so it counts only what moveModule() does.
        // One notification per move means the new order is stored in a single write, not as a
        // removal and an insertion.
        OrderWatcher watcher(m_processor->getParameterManager().getAPVTS().state);
        m_row->moveModule(c.source, c.target);
        EXPECT_EQ(names(order()), c.expected);
        EXPECT_EQ(watcher.changes, c.notifications);
    }
}

TEST_F(EditFXSectionTest, OrderChangedElsewhereSlidesThePanelsToTheirSlots)
{
    writeOrder({ "Modulation", "Reverb", "Delay" });
    // No message has been pumped yet, so the slide has to start within the write itself.
    EXPECT_TRUE(panel("Delay").isAnimating());
    settle();
    EXPECT_EQ(slotOf("Modulation").getX(), 0);
    EXPECT_EQ(slotOf("Reverb").getX(), 264);
    EXPECT_EQ(slotOf("Delay").getX(), 528);

    // A state load replaces the whole tree, order included.
    juce::MemoryBlock state;
    writeOrder({ "Reverb", "Delay", "Modulation" });
    m_processor->getStateInformation(state);
    // The order is changed again after saving, so only the load can bring Reverb back to the
    // front. Settling first makes sure the panels really stand in the other order.
    writeOrder({ "Delay", "Reverb", "Modulation" });
    settle();
    m_processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    settle();
    EXPECT_EQ(slotOf("Reverb").getX(), 0);
    EXPECT_EQ(slotOf("Delay").getX(), 264);
}

TEST_F(EditFXSectionTest, DraggingTakesASlotOnlyPastItsMiddle)
{
    MouseHarness mouse(m_backdrop, 0);
    // Delay's handle centre; the panel keeps the press point under the pointer.
    mouse.press({ 20.0f, 28.0f });
    // One pixel of movement is enough to start a drag. The cases below would mean nothing without
    // it, hence the assertion.
    mouse.drag({ 21.0f, 28.0f });
    ASSERT_TRUE(panel("Delay").isDragging());
    // Delay is 264 wide with its centre at 132, so a shift of 263 puts it at 395. Reverb's slot
    // spans 264 to 528 with its middle at 396, one pixel further on.
    mouse.drag({ 20.0f + 263.0f, 28.0f }); // centre at 395
    EXPECT_EQ(names(order()), juce::StringArray({ "Delay", "Reverb", "Modulation" }));
    mouse.drag({ 20.0f + 264.0f, 28.0f }); // centre at 396
    EXPECT_EQ(names(order()), juce::StringArray({ "Reverb", "Delay", "Modulation" }));
    // Reverb slides out of the way while Delay stays under the pointer.
    EXPECT_EQ(slotOf("Delay").getX(), 264);
    mouse.release({ 20.0f + 264.0f, 28.0f });
    settle();
    EXPECT_EQ(slotOf("Reverb").getX(), 0);
    EXPECT_EQ(slotOf("Delay").getX(), 264);
    // Read from the tree itself and not through order(), to show that the drag reached the state
    // that gets saved.
    const auto stored = m_processor->getParameterManager().getAPVTS().state.getProperty(k_orderId);
    ASSERT_TRUE(stored.isArray());
    EXPECT_EQ(names(*stored.getArray()), juce::StringArray({ "Reverb", "Delay", "Modulation" }));
    writeSnapshot(m_backdrop, "order-after-drag");
}

TEST_F(EditFXSectionTest, DraggingANarrowPanelLeftPastAnExpandedOne)
{
    panel("Delay").getExpandButton().triggerClick();
    pumpMessages(10);
    ASSERT_EQ(slotOf("Reverb"), juce::Rectangle<int>(584, 0, 105, 181));
    MouseHarness mouse(m_backdrop, 0);
    // In a narrow panel the handle's centre is 25 px from the left edge, not 20 as in a normal
    // one.
    const float handleX = 584.0f + 25.0f;
    mouse.press({ handleX, 28.0f });
    mouse.drag({ handleX - 1.0f, 28.0f });
    ASSERT_TRUE(panel("Reverb").isDragging());
    // Reverb's centre starts at 584 + 52 = 636. Going left, reaching the middle exactly is not
    // enough: 292 leaves the order alone and 291 changes it, while a drag to the right already
    // swaps on the middle itself.
    mouse.drag({ handleX - 344.0f, 28.0f }); // centre at 292, the middle of Delay's slot
    EXPECT_EQ(names(order()), juce::StringArray({ "Delay", "Reverb", "Modulation" }));
    mouse.drag({ handleX - 345.0f, 28.0f }); // centre at 291
    EXPECT_EQ(names(order()), juce::StringArray({ "Reverb", "Delay", "Modulation" }));
    // Slots take the width of the module in them, so the wide one now starts at 105 and its middle
    // is at 397. Reverb's centre at 291 is left of that, which keeps the two from swapping back
    // and forth.
    EXPECT_EQ(m_row->getSlotRectangles()[0], juce::Rectangle<int>(0, 0, 105, 181));
    EXPECT_EQ(m_row->getSlotRectangles()[1], juce::Rectangle<int>(105, 0, 584, 181));
    // The next drag event finds Reverb over Delay's new slot, left of its middle: no further move.
    mouse.drag({ handleX - 345.0f, 28.0f });
    EXPECT_EQ(names(order()), juce::StringArray({ "Reverb", "Delay", "Modulation" }));
    mouse.release({ handleX - 345.0f, 28.0f });
    settle();
}

TEST_F(EditFXSectionTest, DropOverGlobalOrOwnSlotWritesNothing)
{
    OrderWatcher watcher(m_processor->getParameterManager().getAPVTS().state);
    MouseHarness mouse(m_backdrop, 0);
    mouse.press({ 20.0f, 28.0f });
    mouse.drag({ 25.0f, 28.0f });
    // The centre is at 132 + 80 = 212, inside Delay's slot of 0 to 264.
    mouse.drag({ 100.0f, 28.0f });      // still over its own slot
    // The centre is at 90 + 150 = 240, below the row's height of 181, so no slot is under it.
    mouse.drag({ 20.0f, 28.0f + 150.0f }); // centre below the row
    mouse.release({ 20.0f, 178.0f });
    settle();
    EXPECT_EQ(watcher.changes, 0);
    EXPECT_EQ(slotOf("Delay").getX(), 0);
}

// States written by other versions or by hand: the row still places all three panels.
TEST_F(EditFXSectionTest, AnyStoredOrderPlacesAllThreePanels)
{
    // Covers values that are no array, repeated names, missing names, unknown or non-text entries,
    // an empty list and one that is too long.
    const juce::var orders[] {
        juce::var(42),
        juce::var("Delay"),
        juce::var(juce::Array<juce::var> { "Reverb", "Reverb", "Reverb" }),
        juce::var(juce::Array<juce::var> { "Delay" }),
        juce::var(juce::Array<juce::var> { "Chorus", "", 7, "Modulation" }),
        juce::var(juce::Array<juce::var> {}),
        juce::var(juce::Array<juce::var> { "Modulation", "Delay", "Reverb", "Delay", "Reverb" }),
    };
    for (const auto& stored : orders)
    {
        SCOPED_TRACE(juce::JSON::toString(stored, true));
        // The old row is removed before the value is written, so the new one meets the odd order
        // in its constructor. Writing straight to the tree skips writeDspOrderArray().
        m_backdrop.removeChildComponent(m_row.get());
        m_row.reset();
        m_processor->getParameterManager().getAPVTS().state.setProperty(k_orderId, stored, nullptr);
        m_row = std::make_unique<EditFXSection>(*m_processor);
        m_row->setBounds(0, 0, 1208, 181);
        m_backdrop.addAndMakeVisible(*m_row);
        juce::Array<int> lefts;
        for (const char* type : { "Delay", "Reverb", "Modulation" })
        {
            EXPECT_EQ(slotOf(type).getWidth(), 264) << type;
            // Equal positions are added once, so a size of 3 proves that no two panels share a
            // slot.
            lefts.addIfNotAlreadyThere(slotOf(type).getX());
        }
        EXPECT_EQ(lefts.size(), 3);
        EXPECT_EQ(m_row->getGlobalPanel().getX(), 792);
    }
}

TEST_F(EditFXSectionTest, Snapshots)
{
    // The pictures are written for viewing and compared with nothing; the only checks in this test
    // are those on the delay panel.
    pumpMessages(20);
    writeSnapshot(m_backdrop, "effects-row");

    panel("Reverb").getExpandButton().triggerClick();
    pumpMessages(20);
    writeSnapshot(m_backdrop, "reverb-expanded");
    panel("Reverb").getExpandButton().triggerClick();

    setValue("delay_sync", 1.0f);
    panel("Delay").getExpandButton().triggerClick();
    pumpMessages(20);
    writeSnapshot(m_backdrop, "delay-sync-on");
    panel("Delay").getExpandButton().triggerClick();
    setValue("delay_sync", 0.0f);

    setValue("delay_0", 1.0f);
    startPhrase(0);
    // The mix knob belongs to the delay panel's own class, so the base reference has to be cast.
    auto* delay = dynamic_cast<Verod::UI::Components::DelayEditPanel*>(&panel("Delay"));
    ASSERT_NE(delay, nullptr);
    // The phrase starts in the processor's block, but the knob follows in the message loop, so the
    // test waits for it before taking the picture.
    ASSERT_TRUE(pumpUntil([&] { return ! delay->getMixKnob()->isEnabled(); }));
    writeSnapshot(m_backdrop, "mix-locked-while-phrase-plays");
    endPhrase(0);
}
} // namespace
} // namespace Verod::Tests
