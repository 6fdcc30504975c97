/*
 * Checks the follower's coefficients against fixed values, then drives laws 0 to 3 up and down and
 * tries a held value and an unknown law.
 */
#include "DSP/Blocks/PeakFollower.h"

#include <gtest/gtest.h>

TEST (PeakFollower, AttackCoefficientsForTheirTimes)
{
    struct Case
    {
        double ms, expected;
    };
    // The expected values are 1 - 0.01^(1/samples): 0.1 ms is 4.41 samples, which gives 0.648, and
    // zero time gives 1.
    for (const auto& c : { Case { 0.1, 0.6480329399178145 }, Case { 50.0, 0.0020862561103415223 }, Case { 0.0, 1.0 } })
        EXPECT_NEAR (PeakFollower::coefficientFor (c.ms, 44100.0), c.expected, 1e-15) << c.ms << " ms";
}

TEST (PeakFollower, LawsRiseOnAttackAndFallOnRelease)
{
    for (int law = 0; law < 4; ++law)
    {
        PeakFollower follower (1.0, 100.0, law);
        follower.prepare (48000.0);
        double value = 0.0;
        for (int n = 0; n < 480; ++n)
            value = follower.next (1.0);
        EXPECT_GT (value, 0.99) << "law " << law;
        // Another 480 samples are 10 ms, a tenth of the release time, so the value must have
        // dropped without reaching zero.
        for (int n = 0; n < 480; ++n)
            value = follower.next (0.0);
        EXPECT_LT (value, 0.9) << "law " << law;
        EXPECT_GT (value, 0.0) << "law " << law;
    }

    // Law 0 given the value it holds leaves it unchanged; an unknown law leaves the value alone.
    PeakFollower held (1.0, 100.0, 0);
    held.prepare (48000.0);
    held.setEnvelope (0.25);
    EXPECT_EQ (held.next (0.25), 0.25);
    PeakFollower unknown (1.0, 100.0, 7);
    unknown.prepare (48000.0);
    EXPECT_EQ (unknown.next (0.6), 0.6);
}
