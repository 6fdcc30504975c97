/*
 * Checks the arithmetic and classification of musical keys, the two tables of twelve keys, and the
 * conversion from the text-based key record. Subtracting two keys compares their relative major
 * tonics, so a minor key and its relative major differ by zero. The table and conversion tests
 * lean on that subtraction to compare keys, so a fault in it shows up there as well. The death
 * tests cover record texts that the conversion cannot map.
 */
#include "Core/Music/Key.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

namespace Model = Verod::Core::Model;
using Verod::Core::Music::Key;
using Verod::Core::Music::MajorKeyArray;
using Verod::Core::Music::MajorScale;
using Verod::Core::Music::MinorKeyArray;
using Verod::Core::Music::MinorScale;
using Verod::Core::Music::NoteName;
using Verod::Core::Music::Scale;

TEST(MusicKeyTest, DifferenceIsTheDistanceBetweenRelativeMajorTonicsUnfolded)
{
    struct Case
    {
        const char* label;
        Key a;
        Key b;
        int difference;
    };
    const Key cMajor(NoteName::C, MajorScale);
    // A minor tonic moves up three semitones, folded into 0 to 11, to reach its relative major: B
    // minor gives (11 + 3) % 12 = 2, which is D. The difference itself is not folded, so A minor
    // minus A major is 0 - 9 = -9 rather than 3.
    const Case cases[] = {
        { "C - C", cMajor, cMajor, 0 },
        { "D - C", Key(NoteName::D, MajorScale), cMajor, 2 },
        { "C - D", cMajor, Key(NoteName::D, MajorScale), -2 },
        { "B - C", Key(NoteName::B, MajorScale), cMajor, 11 },
        { "C - B", cMajor, Key(NoteName::B, MajorScale), -11 },
        { "Am - C", Key(NoteName::A, MinorScale), cMajor, 0 },
        { "Cm - Eb", Key(NoteName::C, MinorScale), Key(NoteName::DSharp, MajorScale), 0 },
        { "Em - C", Key(NoteName::E, MinorScale), cMajor, 7 },
        { "Am - A", Key(NoteName::A, MinorScale), Key(NoteName::A, MajorScale), -9 },
        { "C - Am", cMajor, Key(NoteName::A, MinorScale), 0 },
        { "Bm - C", Key(NoteName::B, MinorScale), cMajor, 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a - c.b, c.difference) << c.label;
}

TEST(MusicKeyTest, OnlyTheExactMajorIntervalsAreMajor)
{
    EXPECT_TRUE(Key(NoteName::G, MajorScale).isMajor());
    EXPECT_TRUE(Key(NoteName::G, Scale { 0, 2, 4, 5, 7, 9, 11 }).isMajor());
    EXPECT_FALSE(Key(NoteName::G, MinorScale).isMajor());
    // One interval short and one too many: the comparison must cover the length, not just a common
    // prefix.
    EXPECT_FALSE(Key(NoteName::G, Scale { 0, 2, 4, 5, 7, 9 }).isMajor());
    EXPECT_FALSE(Key(NoteName::G, Scale { 0, 2, 4, 5, 7, 9, 11, 12 }).isMajor());
}

TEST(MusicKeyTest, KeyArraysPairEachMajorWithItsRelativeMinor)
{
    for (int i = 0; i < 12; ++i)
    {
        const auto index = static_cast<std::size_t>(i);
        EXPECT_TRUE(MajorKeyArray[index].isMajor());
        EXPECT_FALSE(MinorKeyArray[index].isMajor());
        EXPECT_EQ(MajorKeyArray[index].getRoot().getMidiNote(), 12 + i);
        // The relative minor lies nine semitones above the major tonic, folded back into the same
        // octave. For i = 3 that is 12 + 12 % 12 = 12, a C, and for i = 0 it is 12 + 9 = 21, an A.
        EXPECT_EQ(MinorKeyArray[index].getRoot().getMidiNote(), 12 + (i + 9) % 12);
        EXPECT_EQ(MinorKeyArray[index] - MajorKeyArray[index], 0) << i;
    }
    // Spot checks with fixed names, independent of the formula in the loop.
    EXPECT_EQ(MinorKeyArray[3].getRoot().getName(), NoteName::C);
    EXPECT_EQ(MinorKeyArray[0].getRoot().getName(), NoteName::A);
    EXPECT_EQ(MajorKeyArray[9].getRoot().getName(), NoteName::A);
}

TEST(MusicKeyTest, RecordKeysMapEnharmonicSpellingsToOnePitchClass)
{
    struct Case
    {
        const char* root;
        NoteName name;
    };
    const Case cases[] = {
        { "C", NoteName::C },       { "CSharp", NoteName::CSharp }, { "DFlat", NoteName::CSharp },
        { "D", NoteName::D },       { "DSharp", NoteName::DSharp }, { "EFlat", NoteName::DSharp },
        { "E", NoteName::E },       { "F", NoteName::F },           { "FSharp", NoteName::FSharp },
        { "GFlat", NoteName::FSharp }, { "G", NoteName::G },        { "GSharp", NoteName::GSharp },
        { "AFlat", NoteName::GSharp }, { "A", NoteName::A },        { "ASharp", NoteName::ASharp },
        { "BFlat", NoteName::ASharp }, { "B", NoteName::B },
    };
    for (const auto& c : cases)
    {
        const Key major(Model::Key(c.root, "major"));
        const Key minor(Model::Key(c.root, "minor"));
        EXPECT_EQ(major.getRoot().getName(), c.name) << c.root;
        // The record holds no octave, so the converted root lands in octave 0.
        EXPECT_EQ(major.getRoot().getOctave(), 0) << c.root;
        EXPECT_TRUE(major.isMajor()) << c.root;
        EXPECT_FALSE(minor.isMajor()) << c.root;
        // A zero difference alone would also accept the relative minor, so the root and isMajor
        // checks above are needed too.
        EXPECT_EQ(major - Key(c.name, MajorScale), 0) << c.root;
        EXPECT_EQ(minor - Key(c.name, MinorScale), 0) << c.root;
    }
}

TEST(MusicKeyDeathTest, RecordTextsThatSlipPastValidationEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    // The record's fields are public, so a caller can break what its constructor checked.
    Model::Key badRoot("C", "major");
    badRoot.Root = std::string("H");
    // The braces matter: as a statement, Key(badRoot) would declare a new variable named badRoot
    // instead of converting the record.
    EXPECT_DEATH(Key { badRoot }, "Unhandled note name\n");

    Model::Key badScale("C", "major");
    // The root stays valid here, so the conversion can only fail on the scale.
    badScale.Scale = std::string("dorian");
    EXPECT_DEATH(Key { badScale }, "Unhandled scale\n");
}

} // namespace
