/*
 * Keeps one owned event per note in a fixed array indexed by note number; the range is checked
 * before each access, so a bad note gets false or null.
 */
#include "Core/Sampler/MidiBinding.h"

#include "Core/Error.h"

namespace Verod::Core::Sampler
{
namespace
{
bool isValidNote(int note)
{
    return note >= 0 && note < MidiBinding::k_numNotes;
}
} // namespace

bool MidiBinding::bind(int note, MidiEvent* event)
{
    if (event == nullptr)
        fatal("Midi event is expected to be a valid object");
    if (!isValidNote(note) || isBound(note))
        return false;
    m_events[static_cast<size_t>(note)].reset(event);
    return true;
}

std::unique_ptr<MidiEvent> MidiBinding::unbind(int note)
{
    if (!isValidNote(note))
        return nullptr;
    // Moving from the slot leaves it null, so the note can be bound again.
    return std::move(m_events[static_cast<size_t>(note)]);
}

MidiEvent* MidiBinding::getEvent(int note) const
{
    return isValidNote(note) ? m_events[static_cast<size_t>(note)].get() : nullptr;
}
} // namespace Verod::Core::Sampler
