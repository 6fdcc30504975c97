// Golden figures of whole-engine renders: a change meant to be a pure optimisation must leave
// them alone (within float rounding). When a change is meant to alter the output, run with
// VEROD_REGENERATE_GOLDEN=1 and paste the printed table over k_golden.

#include "Engine/Support/SignalMeasure.h"
#include "OfflineStretch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
struct Golden
{
    double stretch;
    double semitones;
    double formant;
    double energy;      // sum of squares of both channels
    double probe[4];    // samples at fixed output positions of channel 0
};

constexpr int k_probePositions[4] = {3001, 20011, 40009, 60013};

// clang-format off
constexpr Golden k_golden[] = {
    {1, 0, 1, 10549.8767, {-0.315098882, -0.395849228, 0.26373297, 0.182687059}},
    {1.3, 0, 1, 13700.4918, {0.118400514, -0.190522566, -0.191066533, 0.403642058}},
    {0.7, 5, 1, 7379.46086, {0.3385939, 0.377888203, 0.337480724, 0.193846017}},
    {2.5, -7, 1.1, 26316.666, {-0.382980049, -0.398951441, 0.394432962, -0.304380208}},
    {7, 2, 0.9, 72968.6194, {0.200844377, 0.37314558, -0.219115913, -0.101633564}},
};
// clang-format on

std::vector<std::vector<float>> input()
{
    const int frames = 2 * 44100;
    auto left = SignalMeasure::sine(233.0, 44100.0, frames, 0.4f);
    const auto noise = SignalMeasure::noise(frames, 77, 0.1f);
    for (int i = 0; i < frames; ++i)
        left[static_cast<std::size_t>(i)] += (i % 22050 < 2000) ? noise[static_cast<std::size_t>(i)] : 0.0f;
    auto right = left;
    for (auto& value : right)
        value *= 0.7f;
    return {left, right};
}
} // namespace

TEST(EngineGolden, RendersMatchTheRecordedFigures)
{
    const bool regenerate = std::getenv("VEROD_REGENERATE_GOLDEN") != nullptr;
    const auto in = input();
    const Golden settings[] = {{1.0, 0.0, 1.0, 0, {}}, {1.3, 0.0, 1.0, 0, {}}, {0.7, 5.0, 1.0, 0, {}},
                               {2.5, -7.0, 1.1, 0, {}}, {7.0, 2.0, 0.9, 0, {}}};
    for (std::size_t i = 0; i < std::size(settings); ++i)
    {
        const Golden& s = settings[i];
        std::vector<std::vector<float>> out;
        std::string error;
        ASSERT_EQ(OfflineStretch::render(in, 44100.0f, {s.stretch, s.semitones, s.formant}, out, error), 0) << error;
        const double energy = SignalMeasure::energy(out[0].data(), static_cast<int>(out[0].size()))
                              + SignalMeasure::energy(out[1].data(), static_cast<int>(out[1].size()));
        double probe[4];
        for (int p = 0; p < 4; ++p)
            probe[p] = out[0][static_cast<std::size_t>(k_probePositions[p])];
        if (regenerate)
        {
            std::printf("    {%g, %g, %g, %.9g, {%.9g, %.9g, %.9g, %.9g}},\n", s.stretch, s.semitones, s.formant, energy,
                        probe[0], probe[1], probe[2], probe[3]);
            continue;
        }
        ASSERT_LT(i, std::size(k_golden)) << "no golden figures for this render: regenerate";
        const Golden& g = k_golden[i];
        EXPECT_NEAR(energy, g.energy, 1e-5 * g.energy) << s.stretch << " / " << s.semitones;
        for (int p = 0; p < 4; ++p)
            EXPECT_NEAR(probe[p], g.probe[p], 1e-5) << s.stretch << " / " << s.semitones << " at " << k_probePositions[p];
    }
}
