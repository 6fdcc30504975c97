#pragma once

#include "Core/Sampler/MidiEvent.h"

#include <memory>
#include <unordered_map>

namespace Verod::Core::Sampler
{
// What each bound MIDI note does; a note has at most one binding. Used under the sampler's
// mutex.
class MidiBinding
{
public:
    // Takes ownership and answers true when the note was unbound; answers false, taking
    // nothing, when it is bound already. A null event ends the process.
    bool bind(int note, MidiEvent* event);
    std::unique_ptr<MidiEvent> unbind(int note);
    bool isBound(int note) const { return m_events.count(note) != 0; }
    MidiEvent* getEvent(int note) const;

private:
    std::unordered_map<int, std::unique_ptr<MidiEvent>> m_events;
};
} // namespace Verod::Core::Sampler
