#pragma once

#include <cstdint>

namespace Verod::Core::Music
{

// The twelve pitch classes; the host state stores a key's root as this number.
enum class NoteName : std::int32_t
{
    C = 0,
    CSharp = 1,
    D = 2,
    DSharp = 3,
    E = 4,
    F = 5,
    FSharp = 6,
    G = 7,
    GSharp = 8,
    A = 9,
    ASharp = 10,
    B = 11,
};

} // namespace Verod::Core::Music
