#pragma once

#include <array>
#include <cmath>
#include <cstddef>

// Rounds the cube root of a value to a whole number of steps of 1 / levels and returns that
// root: round (cbrt (x) * levels) / levels, to the bit.
class CubeRootQuantiser
{
public:
    CubeRootQuantiser() { setLevels (4294967296.0); }

    void setLevels (double newLevels) noexcept;
    double getLevels() const noexcept { return m_levels; }
    // Inline: beyond the table (many levels) it costs no more than the root itself.
    double quantise (double x) const noexcept
    {
        // With few levels a value mostly lies well between two thresholds, and then the
        // rounded cube root is that number of steps without taking the root. A margin of a
        // billionth covers the roundings of the root, the product and the thresholds by a factor
        // of a million; within it, and beyond the table, the root is taken.
        constexpr double margin = 1.0e-9;
        const double magnitude = std::abs (x);
        if (magnitude < m_thresholds.back())
        {
            size_t steps = 0;
            while (magnitude >= m_thresholds[steps])
                ++steps;
            const bool clearOfBelow = steps == 0 || magnitude > m_thresholds[steps - 1] * (1.0 + margin);
            if (clearOfBelow && magnitude < m_thresholds[steps] * (1.0 - margin))
                return std::copysign (static_cast<double> (steps), x) / m_levels;
        }
        return std::round (std::cbrt (x) * m_levels) / m_levels;
    }

private:
    static constexpr int k_tabledSteps = 16;
    double m_levels = 0.0;
    // m_thresholds[j]: the magnitude where the rounded cube root goes from j to j + 1 steps,
    // ((j + 0.5) / levels) cubed.
    std::array<double, k_tabledSteps> m_thresholds {};
};
