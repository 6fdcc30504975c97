/*
 * Checks how notes played over MIDI move the key and phrase selection kept in the plugin state. A
 * block of messages is first examined by updateEditUIFromMidi, and the state changes only when
 * deliver runs, called by the test or by the selection's own timer. The tests cover which note
 * wins, the switch that turns following off, and the handover of delivery to an editor and back.
 */
#include "Plugin/MidiNoteSelection.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

using Verod::Plugin::MidiNoteSelection;

namespace
{
// The position in the array is the key index the tests expect: note 52 is key 2 and note 71 is key
// 13. Notes in neither array, such as 49, are mapped to nothing.
constexpr int k_whiteKeys[] { 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71 };
constexpr int k_phraseNotes[] { 61, 63, 66, 68, 70 };

class MidiNoteSelectionTest : public ::testing::Test
{
protected:
    MidiNoteSelectionTest()
    {
        for (int key = 0; key < 14; ++key)
            m_selection.setKeyNote(k_whiteKeys[key], key);
        for (int phrase = 0; phrase < 5; ++phrase)
            m_selection.setPhraseNote(k_phraseNotes[phrase], phrase);
        // Starting values that differ from the results expected later, so an unwanted write shows.
        // The follow switch is left unset.
        m_state.setProperty("edit_ui_note_selected_val", 7, nullptr);
        m_state.setProperty("phrase_ui_note_selected_val", 3, nullptr);
    }

    // The audio thread's block; then, unless told otherwise, what the selection's poll does on
    // its next tick.
    void runBlock(std::initializer_list<juce::MidiMessage> messages, bool deliver = true)
    {
        juce::MidiBuffer midi;
        int position = 0;
        // Rising sample positions keep the messages in the order listed, which decides the last
        // note.
        for (const auto& message : messages)
            midi.addEvent(message, position++);
        m_selection.updateEditUIFromMidi(midi);
        if (deliver)
            m_selection.deliver();
    }

    int keySelection() const { return m_state["edit_ui_note_selected_val"]; }
    int phraseSelection() const { return m_state["phrase_ui_note_selected_val"]; }

    // Declared first so that JUCE's message manager exists before the selection and its timer, and
    // outlives them.
    juce::ScopedJuceInitialiser_GUI m_juce;
    juce::ValueTree m_state { "verod_state" };
    MidiNoteSelection m_selection { m_state };
};

TEST_F(MidiNoteSelectionTest, LastKeyOrPhraseNoteOnOfTheBlockIsSelected)
{
    m_state.setProperty("selected_notes_from_midi", true, nullptr);
    runBlock({ juce::MidiMessage::noteOn(1, 52, 1.0f), juce::MidiMessage::noteOn(1, 61, 1.0f) });
    EXPECT_EQ(keySelection(), 7) << "only the last note of the block counts";
    EXPECT_EQ(phraseSelection(), 0);

    // Note 61 is overtaken by 71, key 13. The messages after it are a note-off, an unmapped note
    // and a note-on with velocity 0, which MIDI treats as a note-off, so 71 stays the last valid
    // choice.
    runBlock({ juce::MidiMessage::noteOn(1, 61, 1.0f), juce::MidiMessage::noteOn(1, 71, 1.0f),
               juce::MidiMessage::noteOff(1, 52), juce::MidiMessage::noteOn(1, 49, 1.0f),
               juce::MidiMessage::noteOn(1, 64, static_cast<juce::uint8>(0)) });
    EXPECT_EQ(keySelection(), 13) << "note-offs, zero velocities and modifier notes select nothing";
    EXPECT_EQ(phraseSelection(), 0);
}

TEST_F(MidiNoteSelectionTest, NothingChangesWhileFollowMidiIsOff)
{
    // The first pass runs with the property absent, the second with it stored as false; both mean
    // off. Notes 48 and 70 would otherwise select key 0 and phrase 4.
    for (const bool stored : { false, true })
    {
        if (stored)
            m_state.setProperty("selected_notes_from_midi", false, nullptr);
        runBlock({ juce::MidiMessage::noteOn(1, 48, 1.0f), juce::MidiMessage::noteOn(2, 70, 1.0f) });
        EXPECT_EQ(keySelection(), 7);
        EXPECT_EQ(phraseSelection(), 3);
    }
}

TEST_F(MidiNoteSelectionTest, OwnPollStopsWhileDeliveredElsewhereAndResumesAfter)
{
    m_state.setProperty("selected_notes_from_midi", true, nullptr);
    m_selection.setDeliveredElsewhere(true);
    EXPECT_FALSE(m_selection.isPolling()) << "no poll of its own while an editor delivers";
    // Nothing delivers after this block, so the choice of key 2 stays pending until the explicit
    // call below.
    runBlock({ juce::MidiMessage::noteOn(1, 52, 1.0f) }, false);
    EXPECT_EQ(keySelection(), 7);
    m_selection.deliver();
    EXPECT_EQ(keySelection(), 2);

    m_selection.setDeliveredElsewhere(false);
    EXPECT_TRUE(m_selection.isPolling()) << "the poll resumes once the editor stops delivering";
    runBlock({ juce::MidiMessage::noteOn(1, 71, 1.0f) }, false);
    // Its own timer delivers: the message loop runs until it has.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    // Ends as soon as the timer has written key 13; the one-minute limit only keeps a failing run
    // from hanging.
    while (keySelection() != 13 && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    EXPECT_EQ(keySelection(), 13) << "the poll delivers";
}
} // namespace
