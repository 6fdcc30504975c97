/*
 * Checks the phrase section, which edits one phrase at a time through a set of mode buttons, a
 * step editor and a curve editor. The edited phrase lives as a property in the processor's state
 * tree; writing it, directly or through the selector, rebuilds the controls on that phrase and
 * returns to mode zero. Tests read the notes and curve nodes back from the processor to see what
 * randomising changed. Clicks made with triggerClick are posted, so messages are pumped before the
 * result is read.
 */
#include "UI/Layout/EditPhraseSection.h"

#include "Plugin/PluginProcessor.h"
#include "UI/Layout/EditPageFixture.h"
#include "UI/WidgetHarness.h"

#include <gtest/gtest.h>

namespace Verod::Tests
{
namespace
{
using namespace Verod::UI::Components;
using Verod::UI::Layout::EditPhraseSection;

class EditPhraseSectionTest : public EditPageFixture
{
protected:
    // The section reads the state while it is built, so a test that wants another phrase at
    // opening writes the property first. The fixed size matters because tests use pixel positions
    // and rectangles inside it.
    std::unique_ptr<EditPhraseSection> open()
    {
        auto section = std::make_unique<EditPhraseSection>(*m_processor);
        section->setSize(1208, 232);
        pumpMessages(10);
        return section;
    }
    // A ValueTree is a shared handle: the returned copy refers to the processor's live tree, so a
    // property set on it reaches that tree's listeners.
    juce::ValueTree state() { return m_processor->getParameterManager().getAPVTS().state; }

    // What randomising can change: one phrase's steps and one of its curves.
    std::vector<int> steps(int phrase)
    {
        std::vector<int> notes;
        for (int step = 0; step < 16; ++step)
            notes.push_back(m_processor->getPhraseStateHandler().getKeyStepMidiNote(phrase, step));
        return notes;
    }
    // Flattens the active nodes into three floats each, in the order the handler lists them. Two
    // results differ when a value changes and also when the number of nodes does.
    std::vector<float> curve(int phrase, const char* lfo)
    {
        auto& handler = m_processor->getPhraseStateHandler();
        std::vector<float> values;
        for (const int node : handler.getActiveNodeIds(lfo, phrase))
        {
            float position = 0, level = 0, bend = 0;
            handler.getLfoNodeValues(lfo, phrase, node, position, level, bend);
            values.insert(values.end(), { position, level, bend });
        }
        return values;
    }
    // A bound control's parameter identifier, whatever widget it is.
    static bool boundToPhrase(juce::Component* control, int phrase)
    {
        const auto suffix = "_" + juce::String(phrase);
        if (auto* knob = dynamic_cast<VerodRotarySlider2*>(control))
            return knob->getParam().id.endsWith(suffix);
        if (auto* toggle = dynamic_cast<VerodTwoStateSwitch*>(control))
            return toggle->getParam()->id.endsWith(suffix);
        return true; // the other widgets keep their description private
    }
};

TEST_F(EditPhraseSectionTest, OpensOnTheStoredPhraseInModeZero)
{
    state().setProperty("phrase_ui_note_selected_val", 3, nullptr);
    auto section = open();
    EXPECT_EQ(section->getPhraseSelector().getText(), "Modifier D");
    EXPECT_EQ(section->getEditedPhrase(), 3);
    EXPECT_EQ(section->getSelectedMode(), 0);
    EXPECT_TRUE(section->getStepEditor().isVisible());
    EXPECT_FALSE(section->getLfoEditor().isVisible());
    for (auto* control : section->getBoundControls())
        EXPECT_TRUE(boundToPhrase(control, 3));
    EXPECT_EQ(dynamic_cast<VerodRotarySlider2*>(section->getSyncedRate())->getParam().id, "rateQuant_3");

    // Both editors are on phrase 3: randomising changes phrase 3 only.
    const auto otherSteps = steps(1);
    const auto before = steps(3);
    section->getRandomiseButton().triggerClick();
    pumpMessages(10);
    EXPECT_NE(steps(3), before);
    EXPECT_EQ(steps(1), otherSteps);
}

TEST_F(EditPhraseSectionTest, ChoosingAPhraseRebuildsAndReturnsToModeZero)
{
    auto section = open();
    // Leaves mode zero first, so that the return to it after the rebuild can be seen.
    section->setSelectedButton(4);
    // Kept only to compare addresses. The rebuild replaces the button, so this pointer must not be
    // followed afterwards.
    auto* oldButton = section->getModeButton(0);
    // The synchronous notification runs the selector's handler before the call returns, so no
    // messages need pumping.
    section->getPhraseSelector().setSelectedItemIndex(1, juce::sendNotificationSync);
    EXPECT_EQ(static_cast<int>(state().getProperty("phrase_ui_note_selected_val")), 1);
    EXPECT_EQ(section->getEditedPhrase(), 1);
    EXPECT_NE(section->getModeButton(0), oldButton);
    EXPECT_EQ(section->getSelectedMode(), 0);
    EXPECT_TRUE(section->getStepEditor().isVisible());
    for (auto* control : section->getBoundControls())
        EXPECT_TRUE(boundToPhrase(control, 1));

    // Writing the phrase already edited rebuilds nothing.
    auto* kept = section->getModeButton(0);
    // A ValueTree tells its listeners nothing when a property is set to the value it already has.
    state().setProperty("phrase_ui_note_selected_val", 1, nullptr);
    EXPECT_EQ(section->getModeButton(0), kept);
}

TEST_F(EditPhraseSectionTest, ModeButtonMovesTheShadowAndPicksTheEditor)
{
    auto section = open();
    struct Case
    {
        int mode;
        juce::Rectangle<int> shadow;
        bool lfoShown;
    };
    // The buttons fill two columns of four, 112 wide and 36 apart, counted down the first column
    // and then the second. Mode 7 is column 1, row 3: x is 20 + 112 = 132 and y is 73 + 3 * 36 =
    // 181. Mode 0 comes between two curve modes to show that the curve editor hides again.
    const Case cases[] {
        { 4, { 132, 73, 112, 38 }, true },
        { 0, { 20, 73, 112, 38 }, false },
        { 7, { 132, 181, 112, 38 }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        section->setSelectedButton(c.mode);
        EXPECT_EQ(section->getShadowBounds(), c.shadow);
        EXPECT_EQ(section->getLfoEditor().isVisible(), c.lfoShown);
        EXPECT_EQ(section->getStepEditor().isVisible(), ! c.lfoShown);
    }
}

// A release over a mode button's label reaches the section through its parent; the power part of
// the button switches its parameter instead.
TEST_F(EditPhraseSectionTest, ModeButtonLabelSelectsTheMode)
{
    auto section = open();
    MouseHarness mouse(*section);
    render(*section);
    mouse.click({ 200.0f, 162.0f }); // label of "Reverb" (136, 148, 104, 28)
    pumpMessages(10);
    EXPECT_EQ(section->getSelectedMode(), 6);
    EXPECT_TRUE(section->getLfoEditor().isVisible());
    EXPECT_EQ(section->getShadowBounds(), juce::Rectangle<int>(132, 145, 112, 38));
}

TEST_F(EditPhraseSectionTest, SyncPicksTheRateKnobAndBeatEnablesRetrigger)
{
    auto section = open();
    struct Case
    {
        float sync, beat;
        bool synced, retrigger;
    };
    // The rate switches to synced at 0.5 exactly, and 0.49 still shows milliseconds. Retrigger
    // follows beat alone, which the last row shows with both values on.
    const Case cases[] { { 0.5f, 0.0f, true, false }, { 0.49f, 1.0f, false, true }, { 1.0f, 1.0f, true, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.sync) + " / " + juce::String(c.beat));
        setValue("syncPhrase_0", c.sync);
        setValue("beat_0", c.beat);
        EXPECT_EQ(section->getSyncedRate()->isVisible(), c.synced);
        EXPECT_EQ(section->getMillisecondRate()->isVisible(), ! c.synced);
        EXPECT_EQ(section->getRetrigger()->isEnabled(), c.retrigger);
    }
}

TEST_F(EditPhraseSectionTest, RandomiseChangesOnlyWhatTheEditorShows)
{
    auto section = open();
    // Mode 2 edits the "lfo_vol" curve, so that is the only one of the three values read below
    // that may change.
    section->setSelectedButton(2);
    const auto stepsBefore = steps(0);
    const auto volumeBefore = curve(0, "lfo_vol");
    const auto pitchBefore = curve(0, "lfo_pitch");
    section->getRandomiseButton().triggerClick();
    pumpMessages(10);
    EXPECT_NE(curve(0, "lfo_vol"), volumeBefore);
    EXPECT_EQ(curve(0, "lfo_pitch"), pitchBefore);
    EXPECT_EQ(steps(0), stepsBefore);
}

// A rebuild while a knob is being dragged: the knob goes, and its parameter's change gesture ends.
TEST_F(EditPhraseSectionTest, RebuildDuringADragEndsTheGesture)
{
    // Counts gesture starts minus ends: 1 while a gesture is open, 0 once each start has its end.
    struct GestureWatcher : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged(int, float) override {}
        void parameterGestureChanged(int, bool starting) override { open += starting ? 1 : -1; }
        int open = 0;
    } watcher;
    auto section = open();
    setValue("syncPhrase_0", 0.0f);
    auto* parameter = m_processor->getParameterManager().getParam("swing_0");
    parameter->addListener(&watcher);
    {
        MouseHarness mouse(*section);
        const auto centre = juce::Point<float>(956.0f, 173.0f); // the swing knob
        mouse.press(centre);
        mouse.drag(centre.translated(0.0f, -20.0f));
        // Proves that the drag has opened a gesture; otherwise the zero below would mean nothing.
        ASSERT_EQ(watcher.open, 1);
        // Written in mid-drag, before the mouse is released, so the gesture's end has to come from
        // the rebuild. The release afterwards arrives when the pressed knob no longer exists.
        state().setProperty("phrase_ui_note_selected_val", 2, nullptr);
        EXPECT_EQ(watcher.open, 0);
        mouse.release(centre.translated(0.0f, -20.0f));
    }
    // The watcher is a local while the parameter belongs to the processor and outlives it, so it
    // must be taken off the listener list before the test returns.
    parameter->removeListener(&watcher);
}
} // namespace
} // namespace Verod::Tests
