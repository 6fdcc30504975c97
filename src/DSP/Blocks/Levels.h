#pragma once

#include <cmath>

namespace ZuzevUvi::Dsp
{
// -96 dBFS: a level below it counts as silence on the "dB above -96" scale of the detectors.
inline constexpr double k_levelFloor = 1.584893192461114e-05;

// Level on the detectors' scale of decibels above -96 dBFS, 0 for silence.
inline double levelAbove96Db (double linearLevel) noexcept
{
    const double magnitude = std::abs (linearLevel);
    return magnitude < k_levelFloor ? 0.0 : 20.0 * std::log10 (magnitude) + 96.0;
}
} // namespace ZuzevUvi::Dsp
