#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace Verod::Plugin
{
// Lets played notes select the key or phrase shown on the edit page while its follow-MIDI option
// ("selected_notes_from_midi") is on: the audio thread finds the block's last note-on of a key
// or phrase note and hands it over; the message thread writes "edit_ui_note_selected_val" or
// "phrase_ui_note_selected_val".
//
// Threads: setKeyNote and setPhraseNote before audio runs; updateEditUIFromMidi on the audio
// thread, which only reads the MIDI and the note tables and leaves the selection in an atomic;
// a timer on the message thread picks it up (posting from the audio thread would lock and
// write to the message queue). Construct and destroy on the message thread.
class MidiNoteSelection : private juce::Timer
{
public:
    enum class Kind
    {
        Key = 0,
        Phrase = 1
    };

    explicit MidiNoteSelection(juce::ValueTree& state);
    ~MidiNoteSelection() override;

    void setKeyNote(int midiNote, int keyIndex);
    void setPhraseNote(int midiNote, int phraseIndex);

    // Audio thread, once per block, before the on-screen keyboard's notes are merged in.
    void updateEditUIFromMidi(const juce::MidiBuffer& midi);

    // Message thread: writes the selection when follow-MIDI is on and it differs.
    void applySelection(Kind kind, int index);

    // Message thread: picks up the audio thread's latest selection. The timer calls it, unless
    // setDeliveredElsewhere(true) says that someone else calls it as often; the timer then
    // stays off until that ends.
    void deliver();
    void setDeliveredElsewhere(bool elsewhere);
    bool isPolling() const noexcept { return juce::Timer::isTimerRunning(); }

private:
    void timerCallback() override;

    static constexpr int k_none = -1;
    static constexpr int k_pollHz = 30;

    juce::ValueTree& m_state;
    std::array<std::int8_t, 128> m_keyForNote;
    std::array<std::int8_t, 128> m_phraseForNote;
    // Kind in bit 8, index below it; k_none when nothing waits. A later block's selection
    // replaces one the message thread has not handled yet.
    std::atomic<int> m_pending { k_none };
};
} // namespace Verod::Plugin
