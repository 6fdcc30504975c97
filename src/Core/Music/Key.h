#pragma once

#include "Core/Model/Key.h"
#include "Core/Music/Note.h"
#include "Core/Music/NoteName.h"
#include "Core/Music/Scale.h"

#include <array>

namespace Verod::Core::Music
{

// A musical key: a root at octave 0 and its own copy of a scale. Keys compare by key
// signature, so a minor key counts as its relative major.
class Key
{
public:
    Key(NoteName root, Scale scale);

    // A bank's key record. The record has already refused unknown texts; one that still
    // arrives here is a broken invariant and ends the process.
    explicit Key(const Model::Key& record);

    const Note& getRoot() const noexcept { return m_root; }

    bool isMajor() const;

    // Semitones from other's relative-major tonic to this one's, from -11 to 11, not folded:
    // the caller folds it into the range it needs.
    int operator-(const Key& other) const;

private:
    Note m_root;
    Scale m_scale;
};

// Element i is root i major: C major first, B major last.
static const std::array<Key, 12> MajorKeyArray {
    Key(NoteName::C, MajorScale),      Key(NoteName::CSharp, MajorScale), Key(NoteName::D, MajorScale),
    Key(NoteName::DSharp, MajorScale), Key(NoteName::E, MajorScale),      Key(NoteName::F, MajorScale),
    Key(NoteName::FSharp, MajorScale), Key(NoteName::G, MajorScale),      Key(NoteName::GSharp, MajorScale),
    Key(NoteName::A, MajorScale),      Key(NoteName::ASharp, MajorScale), Key(NoteName::B, MajorScale),
};

// Element i is the relative minor of MajorKeyArray[i]: root (i + 9) mod 12, A minor first.
static const std::array<Key, 12> MinorKeyArray {
    Key(NoteName::A, MinorScale),      Key(NoteName::ASharp, MinorScale), Key(NoteName::B, MinorScale),
    Key(NoteName::C, MinorScale),      Key(NoteName::CSharp, MinorScale), Key(NoteName::D, MinorScale),
    Key(NoteName::DSharp, MinorScale), Key(NoteName::E, MinorScale),      Key(NoteName::F, MinorScale),
    Key(NoteName::FSharp, MinorScale), Key(NoteName::G, MinorScale),      Key(NoteName::GSharp, MinorScale),
};

} // namespace Verod::Core::Music
