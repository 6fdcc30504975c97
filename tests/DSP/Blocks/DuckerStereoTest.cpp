#include "DSP/Blocks/DuckerStereo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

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

// The linear gain was the power of ten of the gain in dB; it is now an exponential. At both ends
// of the duck setting (0 dB and -48 dB thresholds), at every amount and for both release laws,
// the ducked pair must match the power of ten of the reported gain to well below any audible
// difference: -120 dB of difference against signal.
TEST (DuckerStereo, LinearGainMatchesThePowerOfTenOfTheDecibelGain)
{
    constexpr double rate = 48000.0;
    const double twoPi = 2.0 * std::acos (-1.0);
    // Bursts of a chord with noise swelling past full scale, with gaps that let the release run.
    const int length = 36000;
    std::vector<double> detection (length), input (length);
    std::uint32_t seed = 11;
    for (int n = 0; n < length; ++n)
    {
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double> (seed >> 8) / 16777216.0 - 0.5;
        const bool sounding = (n >= 2000 && n < 14000) || (n >= 24000 && n < 27000);
        const double swell = 4.0 * std::min (1.0, (n % 12000) / 9000.0);
        const double t = n / rate;
        const double tone = std::sin (twoPi * 220.0 * t) + 0.7 * std::sin (twoPi * 1375.0 * t);
        detection[static_cast<size_t> (n)] = sounding ? swell * (tone + noise) : 0.0;
        input[static_cast<size_t> (n)] = 0.5 * std::sin (twoPi * 310.0 * t) + 0.3 * noise;
    }

    for (double thresholdDb : { 0.0, -48.0 })
        for (double amount : { 1.0, 0.5, 0.0 })
            for (double k : { -4.605, -1.00239343 })
            {
                SCOPED_TRACE (testing::Message() << thresholdDb << " dB, amount " << amount << ", k " << k);
                DuckerStereo ducker;
                ducker.setK (k);
                ducker.setRatio (10.0);
                ducker.setKneeFactor (0.0);
                ducker.setThreshold (thresholdDb);
                ducker.setAmount (amount);
                ducker.setDirection (0);
                ducker.setTimes (0.0, 90.0, 10.0);
                ducker.init (rate);
                // Silence until the amount and threshold smoothers have come to rest, so the
                // reference can use the settings themselves.
                for (int n = 0; n < 200000; ++n)
                {
                    double left = 0.0, right = 0.0;
                    ducker.process (left, right, 0.0);
                }

                double signal = 0.0, difference = 0.0, deepestDb = 0.0;
                for (size_t n = 0; n < input.size(); ++n)
                {
                    const double x = input[n];
                    double left = x, right = -x;
                    ducker.process (left, right, detection[n]);
                    const double gain = std::pow (10.0, ducker.getGainDb() / 20.0);
                    const double expected = gain * x * amount + x * (1.0 - amount);
                    deepestDb = std::min (deepestDb, ducker.getGainDb());
                    signal += 2.0 * expected * expected;
                    difference += (left - expected) * (left - expected) + (right + expected) * (right + expected);
                }
                EXPECT_LT (deepestDb, thresholdDb < 0.0 ? -40.0 : -5.0);
                ASSERT_GT (signal, 0.0);
                EXPECT_LT (10.0 * std::log10 (std::max (difference, 1e-300) / signal), -120.0);
            }
}
