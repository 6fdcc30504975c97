/*
 * Spells a pitch class from a table indexed by the NoteName value; the range test is needed
 * because create accepts a name cast from any number.
 */
#include "Core/Music/Note.h"

#include "Core/Error.h"

#include <array>

namespace Verod::Core::Music
{

std::string Note::getNameAsString() const
{
    static constexpr std::array<const char*, 12> names { "C", "C#", "D", "D#", "E", "F",
                                                         "F#", "G", "G#", "A", "A#", "B" };
    const auto index = static_cast<int>(m_name);
    if (index < 0 || index >= static_cast<int>(names.size()))
        fatal("Note name should note reach here");
    return names[static_cast<std::size_t>(index)];
}

} // namespace Verod::Core::Music
