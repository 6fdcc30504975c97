#pragma once

#include "Core/Music/NoteName.h"

#include <cstdint>
#include <string>

namespace Verod::Core::Music
{

// A pitch class in an octave; octave 4 holds MIDI notes 60 to 71.
class Note
{
public:
    // Neither value is checked.
    static Note create(NoteName name, int octave) noexcept { return Note(name, octave); }

    NoteName getName() const noexcept { return m_name; }
    int getOctave() const noexcept { return m_octave; }
    int getMidiNote() const noexcept { return static_cast<int>(m_name) + 12 * m_octave + 12; }

    bool operator==(const Note& other) const noexcept
    {
        return m_octave == other.m_octave && m_name == other.m_name;
    }

    // "C", "C#", ... "B" (sharps only). A pitch class outside 0 to 11 ends the process.
    std::string getNameAsString() const;

private:
    Note(NoteName name, int octave) noexcept : m_name(name), m_octave(octave) {}

    NoteName m_name;
    std::int32_t m_octave;
};

} // namespace Verod::Core::Music
