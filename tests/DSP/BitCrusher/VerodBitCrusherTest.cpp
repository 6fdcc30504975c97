#include "DSP/BitCrusher/VerodBitCrusher.h"
#include "DSP/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace EffectTestSupport;

namespace
{
// Flat tone, no wash, no dynamics, full rate: only the quantiser and the rate reducer act.
void makePlain (VerodBitCrusher& crusher, double rate = 48000.0)
{
    crusher.setTone (50.0f);
    crusher.setWash (0.0f);
    crusher.setDynamics (0.0f);
    crusher.setBits (0.0f);
    crusher.setSampleRate (static_cast<float> (rate));
    crusher.prepare (spec (rate));
    // The crushing fades in over 20 ms after construction.
    auto settle = noise (9600);
    runBlocks (crusher, settle);
}
} // namespace

TEST (VerodBitCrusher, BitsMapToLevelsInTheCubeRootDomain)
{
    struct Case
    {
        float percent;
        double levels;
    };
    for (const auto& c : { Case { 0.0f, 65536.0 }, Case { 100.0f, 2.0 } })
    {
        VerodBitCrusher crusher;
        crusher.setBits (c.percent);
        EXPECT_NEAR (crusher.getLevels(), c.levels, 1e-6 * c.levels) << c.percent;
    }
}

TEST (VerodBitCrusher, FullBitsLeaveOnlyFiveValues)
{
    VerodBitCrusher crusher;
    makePlain (crusher);
    crusher.setBits (100.0f);
    auto buffer = noise (4800, 2, 0.99f, 3);
    runBlocks (crusher, buffer);
    std::set<float> values;
    for (int n = 0; n < 4800; ++n)
        values.insert (buffer.getSample (0, n));
    EXPECT_EQ (values, (std::set<float> { -1.0f, -0.125f, 0.0f, 0.125f, 1.0f }));
}

TEST (VerodBitCrusher, RateRatioHoldsEachValue)
{
    VerodBitCrusher crusher;
    makePlain (crusher);
    crusher.setSampleRate (12000.0f); // a quarter of the device rate
    auto buffer = noise (4096, 2, 0.5f, 5);
    runBlocks (crusher, buffer);
    // Noise never repeats a value, so every held value shows as a run of exactly four samples.
    int firstChange = 512;
    while (buffer.getSample (0, firstChange) == buffer.getSample (0, firstChange - 1))
        ++firstChange;
    for (int n = firstChange; n + 4 <= 4096; n += 4)
    {
        for (int k = 1; k < 4; ++k)
            ASSERT_EQ (buffer.getSample (0, n + k), buffer.getSample (0, n)) << n + k;
        if (n + 4 < 4096)
        {
            ASSERT_NE (buffer.getSample (0, n + 4), buffer.getSample (0, n)) << n + 4;
        }
    }
}

TEST (VerodBitCrusher, WashSetsItsRangeAndMix)
{
    VerodBitCrusher crusher;
    crusher.setWash (100.0f);
    EXPECT_DOUBLE_EQ (crusher.getWash().getMix(), 50.0);
    EXPECT_DOUBLE_EQ (crusher.getWash().getCombBaseMs(), 6.0);
    EXPECT_DOUBLE_EQ (crusher.getWash().getCombTopMs(), 12.0);
    EXPECT_DOUBLE_EQ (crusher.getWash().getBaseFrequency(), 2000.0);

    crusher.prepare (spec());
    auto buffer = noise (48000);
    runBlocks (crusher, buffer);
    EXPECT_TRUE (allFinite (buffer));
}

TEST (VerodBitCrusher, FullDynamicsLetsASteadyToneThroughUncrushed)
{
    VerodBitCrusher crusher;
    makePlain (crusher);
    crusher.setBits (100.0f);
    crusher.setDynamics (100.0f);
    auto input = sine (440.0, 48000.0, 48000, 2, 0.3f);
    auto buffer = input;
    runBlocks (crusher, buffer);
    // Once the followers agree, the transient measure is near 0 and the input passes.
    double error = 0.0;
    for (int n = 38400; n < 48000; ++n)
        error = std::max (error, static_cast<double> (std::abs (buffer.getSample (0, n) - input.getSample (0, n))));
    EXPECT_LT (error, 0.05);
}
