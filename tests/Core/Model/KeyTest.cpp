/*
 * Checks which root and scale texts the key record accepts and which message it throws for the
 * others. Accepted texts must be stored unchanged, and the root must also map to its pitch class.
 * Refused pairs go through the constructor one by one, and the caught message shows which property
 * was blamed.
 */
#include "Core/Model/Key.h"

#include "Core/Exception.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using Verod::Core::Exception;
using Verod::Core::Model::Key;
using Verod::Core::Model::pitchClassOfRootName;

TEST(ModelKeyTest, AcceptsEverySpellingOfTheSeventeenRoots)
{
    struct Case
    {
        const char* root;
        int pitchClass;
    };
    const Case cases[] = {
        { "C", 0 },      { "CSharp", 1 }, { "DFlat", 1 }, { "D", 2 },       { "DSharp", 3 }, { "EFlat", 3 },
        { "E", 4 },      { "F", 5 },      { "FSharp", 6 }, { "GFlat", 6 },  { "G", 7 },      { "GSharp", 8 },
        { "AFlat", 8 },  { "A", 9 },      { "ASharp", 10 }, { "BFlat", 10 }, { "B", 11 },
    };
    for (const auto& c : cases)
    {
        for (const char* scale : { "major", "minor" })
        {
            const Key key(c.root, scale);
            EXPECT_EQ(key.Root, c.root);
            EXPECT_EQ(key.Scale, scale);
        }
        // Two spellings of one pitch share a number: CSharp and DFlat both give 1.
        EXPECT_EQ(pitchClassOfRootName(c.root), c.pitchClass) << c.root;
    }
}

TEST(ModelKeyTest, RefusesUnknownTextsRootFirst)
{
    struct Case
    {
        const char* root;
        const char* scale;
        const char* message;
    };
    // Matching is exact in case and spacing, and ESharp and CFlat are refused too. The pair H and
    // dorian is wrong twice and must report Root, which pins the order of the checks.
    const Case cases[] = {
        { "c", "major", "Invalid property value `Root`" },
        { "", "major", "Invalid property value `Root`" },
        { "ESharp", "major", "Invalid property value `Root`" },
        { "CFlat", "minor", "Invalid property value `Root`" },
        { " C", "major", "Invalid property value `Root`" },
        { "C#", "major", "Invalid property value `Root`" },
        { "C", "Major", "Invalid property value `Scale`" },
        { "A", "", "Invalid property value `Scale`" },
        { "A", "minor ", "Invalid property value `Scale`" },
        { "H", "dorian", "Invalid property value `Root`" },
    };
    for (const auto& c : cases)
    {
        try
        {
            Key(c.root, c.scale);
            // Reached only when nothing was thrown. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "accepted root '" << c.root << "' scale '" << c.scale << "'";
        }
        catch (const Exception& e)
        {
            EXPECT_EQ(e.getMessage(), c.message) << "root '" << c.root << "' scale '" << c.scale << "'";
        }
    }
}

} // namespace
