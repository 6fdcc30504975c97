/*
 * Stores the level count and rebuilds its thresholds together; with 2 levels the first is 0.25
 * cubed, 0.015625.
 */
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
