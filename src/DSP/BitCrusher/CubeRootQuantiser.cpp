#include "DSP/BitCrusher/CubeRootQuantiser.h"

#include <cmath>

void CubeRootQuantiser::setLevels (double newLevels) noexcept
{
    m_levels = newLevels;
    for (size_t j = 0; j < m_thresholds.size(); ++j)
    {
        const double root = (static_cast<double> (j) + 0.5) / newLevels;
        m_thresholds[j] = root * root * root;
    }
}

double CubeRootQuantiser::quantise (double x) const noexcept
{
    // With few levels a value mostly lies well between two thresholds, and then the rounded
    // cube root is that number of steps without taking the root. A margin of a billionth covers
    // the roundings of the root, the product and the thresholds by a factor of a million;
    // within it, and beyond the table, the root is taken.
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
