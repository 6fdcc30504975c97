/*
 * Checks that the smoother covers 99 % of a step in its set time and lands exactly on its target.
 */
#include "DSP/Blocks/SmootherGeneric.h"

#include <gtest/gtest.h>

using ZuzevUvi::Smoothing::SmootherGeneric;

TEST (SmootherGeneric, CoefficientCoversNinetyNinePercentInItsTime)
{
    SmootherGeneric<double> smoother (20.0);
    smoother.init (44100.0);
    // This is 1 - 0.01^(1/882), the share of the remaining distance taken per step.
    EXPECT_NEAR (smoother.getCoefficient(), 0.005207482243159367, 1e-15);

    // 20 ms at 44.1 kHz is 882 steps: 99 % of the way there.
    double value = 0.0;
    for (int n = 0; n < 882; ++n)
        value = smoother.next (1.0);
    EXPECT_NEAR (value, 0.99, 1e-4);
}

TEST (SmootherGeneric, ZeroTimeJumpsAndAStalledValueSnapsToTheTarget)
{
    SmootherGeneric<double> instant (0.0);
    instant.init (48000.0);
    EXPECT_EQ (instant.next (0.75), 0.75);

    SmootherGeneric<double> slow (1.0, 0.0);
    slow.init (48000.0);
    double value = 0.0;
    int steps = 0;
    // The step cap ends the loop if the value stalls short of 1.0, so the check below fails
    // instead of hanging.
    while (value != 1.0 && steps < 100000)
    {
        value = slow.next (1.0);
        ++steps;
    }
    EXPECT_EQ (value, 1.0) << "a smoother that no longer moves reaches its target exactly";
}
