#include "DSP/Blocks/DuckerStereo.h"

#include <gtest/gtest.h>

#include <cmath>

using ZuzevUvi::Compression::DuckerStereo;

namespace
{
// Runs a steady detection level until the envelope has settled and returns the gain in dB.
double settledGainDb (DuckerStereo& ducker, double detection, double& left, double& right)
{
    for (int n = 0; n < 48000; ++n)
    {
        left = right = 1.0;
        ducker.process (left, right, detection);
    }
    return ducker.getGainDb();
}

DuckerStereo makeDucker (double thresholdDb, double amount)
{
    DuckerStereo ducker;
    ducker.setRatio (10.0);
    ducker.setThreshold (thresholdDb);
    ducker.setAmount (amount);
    ducker.setTimes (0.0, 90.0, 10.0);
    ducker.init (48000.0);
    return ducker;
}
} // namespace

TEST (DuckerStereo, ReducesNinetyPercentOfTheLevelAboveTheThreshold)
{
    struct Case
    {
        double detection, expectedDb;
    };
    for (const auto& c : { Case { 2.0, -0.9 * 20.0 * std::log10 (2.0) }, Case { 0.9, 0.0 }, Case { 0.0, 0.0 } })
    {
        auto ducker = makeDucker (0.0, 1.0);
        double left = 0.0, right = 0.0;
        EXPECT_NEAR (settledGainDb (ducker, c.detection, left, right), c.expectedDb, 1e-6) << c.detection;
        EXPECT_NEAR (left, std::pow (10.0, c.expectedDb / 20.0), 1e-6) << c.detection;
    }
}

TEST (DuckerStereo, ZeroAmountPassesThePairWhateverTheGain)
{
    auto ducker = makeDucker (-48.0, 0.0);
    double left = 0.0, right = 0.0;
    EXPECT_LT (settledGainDb (ducker, 1.0, left, right), -40.0);
    EXPECT_NEAR (left, 1.0, 1e-9);
    EXPECT_NEAR (right, 1.0, 1e-9);
}

TEST (DuckerStereo, GainRecoversOverTheRelease)
{
    auto ducker = makeDucker (-48.0, 1.0);
    double left = 0.0, right = 0.0;
    settledGainDb (ducker, 0.5, left, right);
    // The 90 ms release: most of the reduction remains after 5 ms and is gone after 200 ms.
    std::vector<double> gains;
    for (int n = 0; n < 9600; ++n)
    {
        left = right = 1.0;
        ducker.process (left, right, 0.0);
        gains.push_back (ducker.getGainDb());
    }
    EXPECT_LT (gains[240], -25.0);
    EXPECT_GT (gains.back(), -0.5);
}
