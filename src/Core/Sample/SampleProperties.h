#pragma once

#include "Core/Music/Key.h"

#include <optional>

namespace Verod::Core::Sample
{
// The musical properties of a sample, fixed when the sample is made.
struct SampleProperties
{
    std::optional<double> Bpm;
    std::optional<Music::Key> Key;
    std::optional<bool> IsPercussive;
};
} // namespace Verod::Core::Sample
