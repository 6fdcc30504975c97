#include "DSP/BitCrusher/CubeRootQuantiser.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

// The quantiser skips the cube root where the step is certain; it must return what the root
// gives, to the bit, for every value: on and a rounding step either side of each threshold,
// inside the margin, between thresholds, beyond the table, signed zeros, subnormals, NaN and
// infinities, at the bit crusher's levels from 2 (fewest bits) to 2^32.
TEST (CubeRootQuantiser, ReturnsTheRoundedCubeRootToTheBit)
{
    std::mt19937_64 random (3);
    for (double levels : { 2.0, 2.6, 8.7, 300.0, 65536.0, 4294967296.0 })
    {
        CubeRootQuantiser quantiser;
        quantiser.setLevels (levels);
        std::vector<double> values { 0.0, -0.0, std::numeric_limits<double>::denorm_min(), -1e-310, 1e-30,
                                     std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN(), 1.0, -1.0, 123.0 };
        for (int step = 0; step < 20; ++step)
        {
            const double root = (step + 0.5) / levels;
            const double threshold = root * root * root;
            for (double factor : { 1.0, 1.0 + 1e-9, 1.0 - 1e-9, 1.0 + 1e-12, 1.0 - 1e-12 })
                for (double value : { threshold * factor, std::nextafter (threshold * factor, 0.0), std::nextafter (threshold * factor, 1e300) })
                {
                    values.push_back (value);
                    values.push_back (-value);
                }
        }
        std::uniform_real_distribution<double> exponent (-12.0, 1.0);
        for (int i = 0; i < 20000; ++i)
            values.push_back ((i % 2 == 0 ? 1.0 : -1.0) * std::pow (10.0, exponent (random)));

        for (double value : values)
        {
            const double expected = std::round (std::cbrt (value) * levels) / levels;
            const double quantised = quantiser.quantise (value);
            ASSERT_EQ (std::bit_cast<std::uint64_t> (quantised), std::bit_cast<std::uint64_t> (expected))
                << "levels " << levels << ", value " << value << ": " << quantised << " instead of " << expected;
        }
    }
}
