/*
 * Converts a bank's key record into a root note and a scale, and measures the distance between two
 * keys through their relative majors.
 */
#include "Core/Music/Key.h"

#include "Core/Error.h"

#include <utility>

namespace Verod::Core::Music
{

namespace
{

NoteName rootOf(const Model::Key& record)
{
    const auto pitchClass = Model::pitchClassOfRootName(record.Root);
    if (!pitchClass)
        fatal("Unhandled note name");
    // The cast relies on NoteName numbering C as 0 and B as 11, as the root name table does.
    return static_cast<NoteName>(*pitchClass);
}

Scale scaleOf(const Model::Key& record)
{
    if (record.Scale == "major")
        return MajorScale;
    if (record.Scale == "minor")
        return MinorScale;
    fatal("Unhandled scale");
}

// Tonic of the key's relative major as a pitch class: a minor key's lies three semitones up.
int relativeMajorTonic(const Key& key)
{
    // A minor gives (21 + 3) % 12 = 0, the same as C major, so their difference is 0.
    return (key.getRoot().getMidiNote() + (key.isMajor() ? 0 : 3)) % 12;
}

} // namespace

Key::Key(NoteName root, Scale scale)
    : m_root(Note::create(root, 0))
    , m_scale(std::move(scale))
{
}

Key::Key(const Model::Key& record)
    : Key(rootOf(record), scaleOf(record))
{
}

bool Key::isMajor() const
{
    return m_scale.getIntervals() == MajorScale.getIntervals();
}

int Key::operator-(const Key& other) const
{
    return relativeMajorTonic(*this) - relativeMajorTonic(other);
}

} // namespace Verod::Core::Music
