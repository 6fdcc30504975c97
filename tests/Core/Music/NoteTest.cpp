/*
 * Checks how a note turns its name and octave into a MIDI number and a printed name, and when two
 * notes are equal. The death test covers names outside the twelve pitch classes.
 */
#include "Core/Music/Note.h"

#include <gtest/gtest.h>

namespace
{

using Verod::Core::Music::Note;
using Verod::Core::Music::NoteName;

TEST(NoteTest, MidiNumberCountsTwelvePerOctaveFromOctaveMinusOne)
{
    struct Case
    {
        NoteName name;
        int octave;
        int midi;
    };
    // The number is (octave + 1) * 12 + pitch class: A in octave 3 gives 4 * 12 + 9 = 57, and C in
    // octave -1 gives 0.
    const Case cases[] = {
        { NoteName::C, 4, 60 }, { NoteName::B, 4, 71 }, { NoteName::B, -1, 11 },
        { NoteName::C, -1, 0 }, { NoteName::C, 0, 12 }, { NoteName::A, 3, 57 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Note::create(c.name, c.octave).getMidiNote(), c.midi)
            << static_cast<int>(c.name) << " octave " << c.octave;
}

TEST(NoteTest, NamesAreSharpsOnly)
{
    const char* expected[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // The cast relies on the enumerators running from C = 0 to B = 11 in semitone order.
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        EXPECT_EQ(Note::create(static_cast<NoteName>(pitchClass), 4).getNameAsString(), expected[pitchClass]);
}

TEST(NoteTest, EqualityNeedsNameAndOctave)
{
    EXPECT_TRUE(Note::create(NoteName::D, 2) == Note::create(NoteName::D, 2));
    EXPECT_FALSE(Note::create(NoteName::D, 2) == Note::create(NoteName::D, 3));
    EXPECT_FALSE(Note::create(NoteName::D, 2) == Note::create(NoteName::E, 2));
}

TEST(NoteDeathTest, NameOutsideTheTwelvePitchClassesEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 12 and -1 sit just outside either end of the valid range.
    EXPECT_DEATH(Note::create(static_cast<NoteName>(12), 0).getNameAsString(), "Note name should note reach here\n");
    EXPECT_DEATH(Note::create(static_cast<NoteName>(-1), 0).getNameAsString(), "Note name should note reach here\n");
}

} // namespace
