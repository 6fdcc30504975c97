/*
 * Resolves a bank's root text to a pitch class by an exact search of a fixed table, and builds the
 * key record on that same search, so the table can resolve the root of a record that was
 * constructed. Two spellings of one pitch share a number: CSharp and DFlat both give 1.
 */
#include "Core/Model/Key.h"

#include "Core/Exception.h"

#include <array>
#include <utility>

namespace Verod::Core::Model
{

namespace
{

struct RootName
{
    std::string_view name;
    int pitchClass;
};

// Sharps and flats both appear in bank files; E#, Fb, B# and Cb never do.
constexpr std::array<RootName, 17> k_rootNames { {
    { "C", 0 },       { "CSharp", 1 }, { "DFlat", 1 }, { "D", 2 },       { "DSharp", 3 },
    { "EFlat", 3 },   { "E", 4 },      { "F", 5 },     { "FSharp", 6 },  { "GFlat", 6 },
    { "G", 7 },       { "GSharp", 8 }, { "AFlat", 8 }, { "A", 9 },       { "ASharp", 10 },
    { "BFlat", 10 },  { "B", 11 },
} };

} // namespace

std::optional<int> pitchClassOfRootName(std::string_view root) noexcept
{
    for (const auto& entry : k_rootNames)
        if (entry.name == root)
            return entry.pitchClass;
    return std::nullopt;
}

Key::Key(std::string root, std::string scale)
    : Root(std::move(root))
    , Scale(std::move(scale))
{
    // The members are checked, not the parameters, whose text has already been moved out.
    if (!pitchClassOfRootName(Root))
        throw Exception() << "Invalid property value `Root`";
    if (Scale != "major" && Scale != "minor")
        throw Exception() << "Invalid property value `Scale`";
}

} // namespace Verod::Core::Model
