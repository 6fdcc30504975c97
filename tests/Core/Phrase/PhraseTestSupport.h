#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

namespace Verod::Test
{
// One MIDI event as a test reads it back: absolute sample position, on or off, note, channel.
struct NoteEvent
{
    int Position = 0;
    bool IsOn = false;
    int Note = 0;
    int Channel = 0;

    bool operator==(const NoteEvent& other) const
    {
        return Position == other.Position && IsOn == other.IsOn && Note == other.Note && Channel == other.Channel;
    }
};

inline std::vector<NoteEvent> noteEvents(const juce::MidiBuffer& midi, int offset = 0)
{
    std::vector<NoteEvent> events;
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        if (message.isNoteOnOrOff())
            events.push_back({ metadata.samplePosition + offset, message.isNoteOn(), message.getNoteNumber(),
                               message.getChannel() });
    }
    return events;
}

inline std::ostream& operator<<(std::ostream& stream, const NoteEvent& event)
{
    return stream << (event.IsOn ? "on " : "off ") << event.Note << " @" << event.Position;
}
} // namespace Verod::Test
