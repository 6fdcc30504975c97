/*
 * Checks that a delay line's capacity follows its template length and that an impulse, processed
 * in place, comes out after the set time.
 */
#include "DSP/Blocks/Delay.h"

#include <gtest/gtest.h>

TEST (Delay, HoldsFiftyMillisecondsAndDelaysByItsTime)
{
    Delay<50> zero (0.0, 0.0);
    zero.init (44100.0);
    EXPECT_EQ (zero.getSize(), 2205);
    double x = 0.3;
    zero.process (x);
    EXPECT_EQ (x, 0.3) << "a zero delay passes the sample itself";

    // Times are in milliseconds: 10 / 44.1 ms at 44.1 samples per ms is 10 samples.
    Delay<50> tenSamples (10.0 / 44.1, 0.0);
    tenSamples.init (44100.0);
    std::vector<double> out;
    for (int n = 0; n < 20; ++n)
    {
        double s = n == 0 ? 1.0 : 0.0;
        tenSamples.process (s);
        out.push_back (s);
    }
    EXPECT_NEAR (out[10], 1.0, 1e-9);
    EXPECT_NEAR (out[9] + out[11], 0.0, 1e-9);
}
