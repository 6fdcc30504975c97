#pragma once

#include <algorithm>
#include <cmath>

namespace Verod::Core::Sample
{
// Decoded values beyond this (about +18 dBFS) are clipped: the engine's spectra of values near
// the float range overflow into NaN, which would silence every voice it mixes into.
inline constexpr float k_maxDecodedMagnitude = 8.0f;

// A decoded sample as the instrument plays it: silence when not finite, else clipped.
inline float finiteAndBounded(float value)
{
    return std::isfinite(value) ? std::clamp(value, -k_maxDecodedMagnitude, k_maxDecodedMagnitude) : 0.0f;
}
} // namespace Verod::Core::Sample
