/*
 * Looks up a block's note-ons in two tables of 128 notes and packs the last match, kind and index
 * together, into one int. A single atomic can then carry both to the message thread, where deliver
 * unpacks them and applySelection writes the matching property of the state tree.
 */
#include "Plugin/MidiNoteSelection.h"

namespace Verod::Plugin
{
namespace
{
const juce::Identifier k_followMidiId { "selected_notes_from_midi" };
const juce::Identifier k_keySelectionId { "edit_ui_note_selected_val" };
const juce::Identifier k_phraseSelectionId { "phrase_ui_note_selected_val" };
// Lies above any index the int8 tables can hold: phrase 3 is packed as 256 + 3 = 259.
constexpr int k_phraseBit = 1 << 8;
} // namespace

MidiNoteSelection::MidiNoteSelection(juce::ValueTree& state) : m_state(state)
{
    // The arrays have no initialiser, so notes never assigned would otherwise hold arbitrary
    // indices.
    m_keyForNote.fill(k_none);
    m_phraseForNote.fill(k_none);
    startTimerHz(k_pollHz);
}

MidiNoteSelection::~MidiNoteSelection()
{
    stopTimer();
}

void MidiNoteSelection::setKeyNote(int midiNote, int keyIndex)
{
    if (midiNote >= 0 && midiNote < 128)
        m_keyForNote[static_cast<size_t>(midiNote)] = static_cast<std::int8_t>(keyIndex);
}

void MidiNoteSelection::setPhraseNote(int midiNote, int phraseIndex)
{
    if (midiNote >= 0 && midiNote < 128)
        m_phraseForNote[static_cast<size_t>(midiNote)] = static_cast<std::int8_t>(phraseIndex);
}

void MidiNoteSelection::updateEditUIFromMidi(const juce::MidiBuffer& midi)
{
    int selection = k_none;
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        if (!message.isNoteOn())
            continue;
        const auto note = static_cast<size_t>(message.getNoteNumber());
        // A white key wins over a phrase note on the same pitch.
        if (m_keyForNote[note] != k_none)
            selection = m_keyForNote[note];
        else if (m_phraseForNote[note] != k_none)
            selection = k_phraseBit | m_phraseForNote[note];
    }
    // Storing k_none here would wipe out an earlier block's selection that is still waiting.
    if (selection == k_none)
        return;
    m_pending.store(selection);
}

void MidiNoteSelection::setDeliveredElsewhere(bool elsewhere)
{
    if (elsewhere)
        stopTimer();
    else if (!juce::Timer::isTimerRunning())
        startTimerHz(k_pollHz);
}

void MidiNoteSelection::timerCallback()
{
    deliver();
}

void MidiNoteSelection::deliver()
{
    const int selection = m_pending.exchange(k_none);
    // Must come before the unpacking: -1 has bit 8 set and would pass for a phrase.
    if (selection == k_none)
        return;
    applySelection((selection & k_phraseBit) != 0 ? Kind::Phrase : Kind::Key, selection & (k_phraseBit - 1));
}

void MidiNoteSelection::applySelection(Kind kind, int index)
{
    const bool follow = static_cast<bool>(m_state.getProperty(k_followMidiId, 0));
    const auto& property = kind == Kind::Key ? k_keySelectionId : k_phraseSelectionId;
    // A missing property is written even for index 0, which it would otherwise seem to equal.
    if (!follow || (m_state.hasProperty(property) && static_cast<int>(m_state.getProperty(property)) == index))
        return;
    m_state.setProperty(property, index, nullptr);
}
} // namespace Verod::Plugin
