#include "DSP/EffectTestSupport.h"
#include "DSP/Reverb/ReverbFDN8.h"

#include <gtest/gtest.h>

#include <memory>

using namespace EffectTestSupport;

TEST (ReverbFDN8, LineGainsLoseSixtyDecibelsOverTheLength)
{
    struct Case
    {
        double roomPercent, lengthPercent, expectedGainA0, expectedDelayA0;
    };
    for (const auto& c : { Case { 50.0, 100.0, 0.9689, 29.7 }, Case { 0.0, 100.0, std::pow (0.001, 5.94 / 6500.0), 5.94 },
                           Case { 100.0, 50.0, std::pow (0.001, 148.5 / 3250.0), 148.5 }, Case { 50.0, 0.0, 0.0, 29.7 } })
    {
        Rorav::ReverbFDN8 plate;
        plate.setRoomSize (c.roomPercent);
        plate.setLength (c.lengthPercent);
        plate.prepare (spec (48000.0));
        // The room factor glides with a 100 ms follower.
        auto buffer = noise (96000);
        runBlocks (plate, buffer);
        EXPECT_NEAR (plate.getGain (true, 0), c.expectedGainA0, 1e-4) << c.roomPercent << " / " << c.lengthPercent;
        EXPECT_NEAR (plate.getLineDelayMs (true, 0), c.expectedDelayA0, 1e-3) << c.roomPercent;
    }
}

TEST (ReverbFDN8, LengthZeroLeavesEachBanksOwnInput)
{
    Rorav::ReverbFDN8 plate;
    plate.setLength (0.0);
    plate.setDetuneDepth (0.0);
    plate.setDampHi (20000.0);
    plate.setDampLo (20.0);
    plate.prepare (spec (48000.0));
    // Left only: bank B, and so the right output, stays silent without feedback.
    auto buffer = impulse (9600);
    buffer.clear (1, 0, 9600);
    runBlocks (plate, buffer);
    EXPECT_GT (buffer.getMagnitude (0, 0, 9600), 0.1f);
    EXPECT_LT (buffer.getMagnitude (1, 0, 9600), 1e-6f);
}

TEST (ReverbFDN8, ResetPlaysLikeAFreshlyPreparedPlate)
{
    // Long tails of noise are still in the lines at the reset; none of it may be heard after.
    struct Case
    {
        double lengthPercent, detuneMs;
        int noiseSamples;
    };
    for (const auto& c : { Case { 100.0, 5.0, 96000 }, Case { 60.0, 0.0, 20000 }, Case { 100.0, 5.0, 700 } })
    {
        auto make = [&]
        {
            auto plate = std::make_unique<Rorav::ReverbFDN8>();
            plate->setLength (c.lengthPercent);
            plate->setDetuneDepth (c.detuneMs);
            plate->prepare (spec (48000.0));
            return plate;
        };
        auto used = make();
        auto tail = noise (c.noiseSamples);
        runBlocks (*used, tail);
        used->reset();
        auto fresh = make();

        auto afterReset = impulse (24000);
        afterReset.addFrom (0, 0, noise (24000, 1, 0.1f, 3), 0, 0, 24000);
        auto expected = afterReset;
        runBlocks (*used, afterReset, 300);
        runBlocks (*fresh, expected, 300);
        int firstDifference = -1;
        for (int n = 0; n < 24000 && firstDifference < 0; ++n)
            if (afterReset.getSample (0, n) != expected.getSample (0, n) || afterReset.getSample (1, n) != expected.getSample (1, n))
                firstDifference = n;
        EXPECT_EQ (firstDifference, -1) << "length " << c.lengthPercent << ", noise " << c.noiseSamples;
    }
}
