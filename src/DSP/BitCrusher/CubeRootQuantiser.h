#pragma once

#include <array>

// Rounds the cube root of a value to a whole number of steps of 1 / levels and returns that
// root: round (cbrt (x) * levels) / levels, to the bit.
class CubeRootQuantiser
{
public:
    CubeRootQuantiser() { setLevels (4294967296.0); }

    void setLevels (double newLevels) noexcept;
    double getLevels() const noexcept { return m_levels; }
    double quantise (double x) const noexcept;

private:
    static constexpr int k_tabledSteps = 16;
    double m_levels = 0.0;
    // m_thresholds[j]: the magnitude where the rounded cube root goes from j to j + 1 steps,
    // ((j + 0.5) / levels) cubed.
    std::array<double, k_tabledSteps> m_thresholds {};
};
