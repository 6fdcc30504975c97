#pragma once

#include "Core/AmplitudeConstants.h"

#include <cmath>

namespace ZuzevUvi::Dsp
{
// Level on the detectors' scale of decibels above -96 dBFS; quieter levels count as silence (0).
inline double levelAbove96Db (double linearLevel) noexcept
{
    const double magnitude = std::abs (linearLevel);
    return magnitude < Utility::AMP_96_DB ? 0.0 : 20.0 * std::log10 (magnitude) + 96.0;
}
} // namespace ZuzevUvi::Dsp
