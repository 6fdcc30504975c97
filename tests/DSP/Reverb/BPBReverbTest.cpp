/*
 * Checks the spring reverb's derived values through its getters: the dispersion coefficient at two
 * sample rates, and the first comb's delay and gain for several sizes and lengths.
 */
#include "DSP/EffectTestSupport.h"
#include "DSP/Reverb/BPBReverb.h"

#include <gtest/gtest.h>

using namespace EffectTestSupport;

TEST (BPBReverb, DispersionCoefficientFollowsTheRate)
{
    struct Case
    {
        double rate, expected;
    };
    for (const auto& c : { Case { 44100.0, -0.6949 }, Case { 48000.0, -0.7166 } })
    {
        BPBReverb spring;
        spring.prepare (spec (c.rate));
        EXPECT_NEAR (spring.getDispersionCoefficient(), c.expected, 1e-4) << c.rate;
    }
}

// The delay is 35.7 ms times the size factor, and the gain loses 60 dB over the length:
// 0.001^(35.7 / 5000) = 0.9519. A length of zero must give a gain of exactly none, not a division
// by zero.
TEST (BPBReverb, CombGainsAndDelaysFollowSizeAndLength)
{
    struct Case
    {
        double sizeFactor, lengthMs, expectedDelay0, expectedGain0;
    };
    // About 1.3797, which makes the first delay about 49.26 ms and its gain about 0.9342.
    const double largest = 0.2 * std::pow (25.0, 0.6);
    for (const auto& c : { Case { 1.0, 5000.0, 35.7, 0.9519 }, Case { 1.0, 0.0, 35.7, 0.0 },
                           Case { largest, 5000.0, 35.7 * largest, std::pow (0.001, 35.7 * largest / 5000.0) } })
    {
        BPBReverb spring;
        spring.setSizeFactor (c.sizeFactor);
        spring.setLengthMs (c.lengthMs);
        spring.prepare (spec (44100.0));
        auto buffer = noise (88200);
        runBlocks (spring, buffer);
        EXPECT_NEAR (spring.getCombDelayMs (0), c.expectedDelay0, 1e-3) << c.sizeFactor;
        EXPECT_NEAR (spring.getCombGain (0), c.expectedGain0, 1e-4) << c.sizeFactor;
        EXPECT_TRUE (allFinite (buffer));
    }
}
