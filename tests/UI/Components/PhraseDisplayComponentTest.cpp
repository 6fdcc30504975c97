/*
 * Tests the sixteen-step phrase editor: clearing steps, dragging run lengths, picking samples and
 * randomising. A run is a step with a note followed by hold steps that prolong it. Tests write
 * steps to the fixture's handler, act on the editor with a mouse harness, and read the steps back
 * from the handler, so they check the stored phrase and not just the picture. The processor
 * supplies the sample keys and is shared, so a parameter changed on it has to be put back.
 */
#include "UI/Components/PhraseDisplayComponent.h"

#include "UI/Components/ComponentsFixture.h"
#include "UI/Components/PhraseHandlerFixture.h"
#include "UI/Style/Stylesheet.h"
#include "UI/Style/VerodLookAndFeel.h"

#include <gtest/gtest.h>

#include <vector>

using Verod::Tests::ComponentsFixture;
using Verod::UI::Components::PhraseDisplayComponent;

namespace
{
// One-letter names keep the step tables below narrow enough to read as rows of cells.
constexpr int H = PhraseDisplayComponent::k_holdStep;
constexpr int E = PhraseDisplayComponent::k_emptyStep;
constexpr int k_phrase = 1;

// 656 px wide: sixteen 40-px cells with 1-px gaps, cell i at x = 41 i.
class PhraseDisplayComponentTest : public ::testing::Test
{
protected:
    PhraseDisplayComponentTest()
    {
        editor.setSize(656, 90);
        harnessHolder = std::make_unique<Verod::Tests::MouseHarness>(editor);
        editor.setPhraseIndex(k_phrase);
    }

    // Fills the list up with empty steps and writes all sixteen, so nothing remains from the case
    // before.
    void setSteps(std::vector<int> values)
    {
        values.resize(16, E);
        for (int step = 0; step < 16; ++step)
            fixture.handler.setKeyStepMidiNote(k_phrase, step, values[static_cast<size_t>(step)]);
    }
    std::vector<int> steps(int count) const
    {
        std::vector<int> values;
        for (int step = 0; step < count; ++step)
            values.push_back(fixture.handler.getKeyStepMidiNote(k_phrase, step));
        return values;
    }
    // Lies 15 pixels into the 40-pixel cell rather than at its exact middle, well clear of a
    // handle at the right edge.
    static juce::Point<float> cellMiddle(int step) { return { 41.0f * step + 15.0f, 45.0f }; }
    // A handle is 3 pixels wide and starts 37 into the last cell of its run, so its centre is at
    // 38.5; for step 3 that is x = 161.5.
    static juce::Point<float> handleOf(int lastStep) { return { 41.0f * lastStep + 38.5f, 45.0f }; }

    void rightClick(int step)
    {
        harnessHolder->press(cellMiddle(step), juce::ModifierKeys::rightButtonModifier);
        harnessHolder->release(cellMiddle(step));
    }
    void dragHandle(int fromLastStep, int toStep)
    {
        harnessHolder->press(handleOf(fromLastStep));
        // A short first move gets the drag going before the jump to the target cell.
        harnessHolder->drag(handleOf(fromLastStep) + juce::Point<float>(4.0f, 0.0f));
        harnessHolder->drag(handleOf(toStep));
        harnessHolder->release(handleOf(toStep));
    }

    Verod::Plugin::PluginAudioProcessor& processor { ComponentsFixture::processor() };
    Verod::Tests::PhraseHandlerFixture fixture;
    // Declared after the handler's fixture and before the harness, so that each is built after
    // what it works on and destroyed before it.
    PhraseDisplayComponent editor { processor, fixture.handler };
    std::unique_ptr<Verod::Tests::MouseHarness> harnessHolder;
};
} // namespace

TEST_F(PhraseDisplayComponentTest, RightClickEmptiesAStepAndRepairsItsRun)
{
    struct Case
    {
        const char* what;
        std::vector<int> before;
        int step;
        std::vector<int> after;
    };
    // Clearing a hold splits its run: the holds after it would follow an empty step, so the first
    // of them gets the run's note, as step 3 turns from a hold into 52. Clearing the sample step
    // takes its holds with it, and clearing the last hold only shortens the run.
    const std::vector<Case> cases {
        { "third step of a five-step run", { 52, H, H, H, H, 60 }, 2, { 52, H, E, 52, H, 60 } },
        { "sample step with holds", { 52, H, H, 55, H }, 0, { E, E, E, 55, H } },
        { "last hold of a run", { 52, H, H, E }, 2, { 52, H, E, E } },
        { "empty step", { E, 52, H }, 0, { E, 52, H } },
    };
    for (const auto& c : cases)
    {
        setSteps(c.before);
        rightClick(c.step);
        EXPECT_EQ(steps(static_cast<int>(c.after.size())), c.after) << c.what;
    }
}

TEST_F(PhraseDisplayComponentTest, DraggingAHandleSetsTheRunLength)
{
    struct Case
    {
        const char* what;
        std::vector<int> before;
        int handleStep;
        int toStep;
        std::vector<int> after;
    };
    // In the first case the run from step 0 grows to step 3 and overwrites the 50 there. That
    // leaves the holds at 4 and 5 without their note, so they are emptied, while the 52 at step 6
    // stays. A run cannot shrink below its own sample step: dragging further left, onto step 0
    // from the run at step 2, changes nothing.
    const std::vector<Case> cases {
        { "absorbs a later run and empties its holds", { 48, H, E, 50, H, H, 52 }, 1, 3, { 48, H, H, H, E, E, 52 } },
        { "back onto its sample step", { 48, H, H, H, 50 }, 3, 0, { 48, E, E, E, 50 } },
        { "left of its sample step", { 48, E, 50, H, E }, 3, 0, { 48, E, 50, H, E } },
        { "into the last step", { E, E, E, E, E, E, E, E, E, E, E, E, E, 57 }, 13, 15,
          { E, E, E, E, E, E, E, E, E, E, E, E, E, 57, H, H } },
    };
    for (const auto& c : cases)
    {
        setSteps(c.before);
        dragHandle(c.handleStep, c.toStep);
        EXPECT_EQ(steps(static_cast<int>(c.after.size())), c.after) << c.what;
    }
}

TEST_F(PhraseDisplayComponentTest, HandlesFollowTheRunsAndSkipNotesThatAreNoWhiteKey)
{
    // 49 is a black key and 30 lies below the keyboard: both show as empty steps.
    setSteps({ 48, H, 49, H, 30, 71, H, H });
    const auto& handles = editor.getHandles();
    ASSERT_EQ(handles.size(), 2u);
    // The index names the step where the run begins, whereas the bounds show where it ends: 41 * 3
    // + 37 = 160 is the right edge of step 3. The hold after the 49 thus still counts toward the
    // run from step 0.
    EXPECT_EQ(handles[0].stepIndex, 0);
    EXPECT_EQ(handles[0].bounds, juce::Rectangle<float>(41.0f * 3 + 37.0f, 0.0f, 3.0f, 90.0f));
    EXPECT_EQ(handles[1].stepIndex, 5);
    EXPECT_EQ(handles[1].bounds.getX(), 41.0f * 7 + 37.0f);
    EXPECT_FALSE(Verod::Tests::paintedArea(Verod::Tests::render(editor)).isEmpty());
}

TEST_F(PhraseDisplayComponentTest, StepMenuTicksTheStepsSample)
{
    struct Case
    {
        int value;
        int tickedId; // 0: none
    };
    // ID 1 is the empty step and the samples follow from 2. Note 55 is the fifth white key from 48
    // (48, 50, 52, 53, 55), which makes it 6. A hold has no entry of its own, so nothing is
    // ticked.
    for (const auto& c : { Case { 55, 6 }, Case { E, 1 }, Case { H, 0 } })
    {
        // The note in step 0 gives the hold case a run to belong to.
        setSteps({ 48, c.value });
        harnessHolder->click(cellMiddle(1));
        auto* menu = editor.getPopupMenu();
        ASSERT_NE(menu, nullptr);
        int ticked = 0, items = 0;
        for (juce::PopupMenu::MenuItemIterator it(*menu); it.next();)
        {
            ++items;
            if (it.getItem().isTicked)
                ticked = it.getItem().itemID;
        }
        juce::PopupMenu::dismissAllActiveMenus();
        // Lets the closing of the menu run its course before the next case clicks again.
        Verod::Tests::pumpMessages(20);
        // Fourteen white keys from 48 to 71, plus the empty step.
        EXPECT_EQ(items, 15);
        EXPECT_EQ(ticked, c.tickedId) << c.value;
    }
}

TEST_F(PhraseDisplayComponentTest, RandomisedPhrasesNeverHoldAfterAnEmptyStep)
{
    // A single random phrase could keep the rules by chance, so twenty are tried.
    for (int round = 0; round < 20; ++round)
    {
        editor.randomizePhraseSteps();
        const auto values = steps(16);
        // The first step has no note before it that a hold could prolong.
        EXPECT_NE(values[0], H);
        for (size_t i = 1; i < values.size(); ++i)
        {
            EXPECT_FALSE(values[i] == H && values[i - 1] == E) << "step " << i;
            EXPECT_TRUE(values[i] == H || values[i] == E || processor.getSampleKeyIndexFromMidiNote(values[i]) >= 0);
        }
    }
}

TEST_F(PhraseDisplayComponentTest, StepNumbersStandAsTallAsTheFaceAtTwelvePoints)
{
    // Step 0 plays sample key 0 and shows "1" in its 20-point label box at (8, 61); at the
    // edit page's height of 142 the playback icon lies well below it.
    editor.setSize(656, 142);
    setSteps({ 48 });
    constexpr float scale = 4.0f;
    const auto image = Verod::Tests::render(editor, scale);
    // The cell has a background of its own, so ink is told by darkness as well as opacity. The
    // reference is judged by opacity alone.
    const auto isDark = [](juce::Colour pixel) { return pixel.getAlpha() > 128 && pixel.getBrightness() < 0.65f; };
    const int drawn = Verod::Tests::inkHeight(image, juce::Rectangle<int>(8, 61, 20, 20) * static_cast<int>(scale), isDark);
    const auto font = Verod::UI::Stylesheet::getInterSemiBold().withPointHeight(12.0f).withExtraKerningFactor(0.02f);
    const auto reference = Verod::Tests::referenceText("1", font, { 0, 0, 20, 20 }, scale);
    const int expected = Verod::Tests::inkHeight(reference, reference.getBounds(), [](juce::Colour pixel) { return pixel.getAlpha() > 128; });
    // Makes sure that the reference has ink at all, since two empty pictures would pass the next
    // check.
    EXPECT_GT(expected, 20);
    EXPECT_NEAR(drawn, expected, 1);
}

TEST_F(PhraseDisplayComponentTest, Snapshot)
{
    setSteps({ 48, H, H, E, 52, 55, H, E, E, 60, H, H, H, E, 71, H });
    processor.getParameterManager().setNormValue(
        processor.getSampleParameterSet(4).getParam(SampleParamSet::Playback).id, 1.0f, true);
    // Puts the pointer on an empty step, so the pictures show the editor while hovered.
    harnessHolder->move(cellMiddle(7));
    const auto folder = Verod::Tests::snapshotFolder("components");
    for (const float scale : { 1.0f, 2.0f })
        Verod::Tests::writeSnapshot(Verod::Tests::render(editor, scale),
                                    folder.getChildFile("step_editor@" + juce::String(static_cast<int>(scale)) + "x.png"));
    // The processor outlives this test, so the playback setting goes back to its default for those
    // that follow.
    processor.getParameterManager().resetParamToDefault(
        processor.getSampleParameterSet(4).getParam(SampleParamSet::Playback).id);
}
