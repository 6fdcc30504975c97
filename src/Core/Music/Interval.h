#pragma once

#include <cstdint>

namespace Verod::Core::Music
{

// A distance in semitones above a scale's root.
using Interval = std::int32_t;

} // namespace Verod::Core::Music
