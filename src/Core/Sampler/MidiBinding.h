#pragma once

#include "Core/Sampler/MidiEvent.h"

#include <array>
#include <memory>

namespace Verod::Core::Sampler
{
// What each bound MIDI note (0..127) does; a note has at most one binding. Used under the
// sampler's mutex: binding and unbinding only move pointers, so nothing is allocated or freed
// while the mutex is held.
class MidiBinding
{
public:
    static constexpr int k_numNotes = 128;

    // Takes ownership and answers true when the note was unbound; answers false, taking
    // nothing, when it is bound already or lies outside 0..127. A null event ends the process.
    bool bind(int note, MidiEvent* event);
    std::unique_ptr<MidiEvent> unbind(int note);
    bool isBound(int note) const { return getEvent(note) != nullptr; }
    MidiEvent* getEvent(int note) const;

private:
    std::array<std::unique_ptr<MidiEvent>, k_numNotes> m_events;
};
} // namespace Verod::Core::Sampler
