// Golden figures of whole-engine renders: a change meant to be a pure optimisation must leave
// them alone (within float rounding). When a change is meant to alter the output, run with
// VEROD_REGENERATE_GOLDEN=1 and paste the printed table over k_golden.

#include "Engine/Support/SignalMeasure.h"
#include "Engine/Vector/VectorOperations.h"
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
    int engineVersion = 0; // the factory's core: 0 the Pro core, 1 and 2 the two phase-vocoder cores
};

constexpr int k_probePositions[4] = {3001, 20011, 40009, 60013};

// clang-format off
constexpr Golden k_golden[] = {
    {1, 0, 1, 10549.8801, {-0.315099001, -0.395849288, 0.263733, 0.182687059}, 0},
    {1.3, 0, 1, 13711.4824, {0.107060753, -0.202037856, -0.179391146, 0.420507908}, 0},
    {0.7, 5, 1, 7379.90668, {0.338589162, 0.377882898, 0.337479919, 0.193851039}, 0},
    {2.5, -7, 1.1, 26319.6224, {-0.382720351, -0.398941875, 0.394439429, -0.374662668}, 0},
    {7, 2, 0.9, 73039.9837, {-0.318097949, -0.325451553, 0.401374996, -0.273049712}, 0},
    {1.3, 0, 1, 13711.0322, {0.108713716, -0.202037081, -0.179393172, 0.446500003}, 1},
    {0.7, 5, 1, 7380.09192, {0.338589072, 0.377883255, 0.337480277, 0.193849355}, 1},
    {2.5, -7, 1, 26330.4518, {-0.383833766, -0.399141043, 0.393427819, -0.367367089}, 1},
    {7, 2, 1, 73012.2664, {-0.0487714075, 0.231822163, -0.00112305931, -0.29607445}, 1},
    {1.3, 0, 1, 13721.6508, {0.386282533, 0.242367357, -0.381462663, 0.0960091949}, 2},
    {0.7, 5, 1, 7335.75254, {-0.0516319796, 0.0352868773, -0.0570283942, -0.234798685}, 2},
    {2.5, -7, 1, 26241.8084, {-0.103168882, -0.131543621, 0.086714983, -0.0250356626}, 2},
    {7, 2, 1, 72784.1005, {0.0539884977, -0.129561067, 0.324168146, -0.39118275}, 2},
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
    // The figures hold for the portable set; the vector-library set is compared with it in
    // EngineVectorLibraryTest, within a tolerance.
    vezVecLibDispatcher(0);
    ASSERT_EQ(vezVecLibGetCPUType(), 0);
    const bool regenerate = std::getenv("VEROD_REGENERATE_GOLDEN") != nullptr;
    const auto in = input();
    // Rows for cores 1 and 2 (the phase-vocoder cores) span their hop classes, a pitch shift each
    // way and, at a stretch of 7, toggle blocks.
    const Golden settings[] = {{1.0, 0.0, 1.0, 0, {}},     {1.3, 0.0, 1.0, 0, {}},     {0.7, 5.0, 1.0, 0, {}},
                               {2.5, -7.0, 1.1, 0, {}},    {7.0, 2.0, 0.9, 0, {}},     {1.3, 0.0, 1.0, 0, {}, 1},
                               {0.7, 5.0, 1.0, 0, {}, 1},  {2.5, -7.0, 1.0, 0, {}, 1}, {7.0, 2.0, 1.0, 0, {}, 1},
                               {1.3, 0.0, 1.0, 0, {}, 2},  {0.7, 5.0, 1.0, 0, {}, 2},  {2.5, -7.0, 1.0, 0, {}, 2},
                               {7.0, 2.0, 1.0, 0, {}, 2}};
    for (std::size_t i = 0; i < std::size(settings); ++i)
    {
        const Golden& s = settings[i];
        std::vector<std::vector<float>> out;
        std::string error;
        const OfflineStretch::Settings render{s.stretch, s.semitones, s.formant, s.engineVersion};
        ASSERT_EQ(OfflineStretch::render(in, 44100.0f, render, out, error), 0) << error;
        const double energy = SignalMeasure::energy(out[0].data(), static_cast<int>(out[0].size()))
                              + SignalMeasure::energy(out[1].data(), static_cast<int>(out[1].size()));
        double probe[4];
        for (int p = 0; p < 4; ++p)
            probe[p] = out[0][static_cast<std::size_t>(k_probePositions[p])];
        if (regenerate)
        {
            std::printf("    {%g, %g, %g, %.9g, {%.9g, %.9g, %.9g, %.9g}, %d},\n", s.stretch, s.semitones, s.formant,
                        energy, probe[0], probe[1], probe[2], probe[3], s.engineVersion);
            continue;
        }
        ASSERT_LT(i, std::size(k_golden)) << "no golden figures for this render: regenerate";
        const Golden& g = k_golden[i];
        ASSERT_EQ(g.engineVersion, s.engineVersion) << "golden rows out of order: regenerate";
        EXPECT_NEAR(energy, g.energy, 1e-5 * g.energy)
            << s.stretch << " / " << s.semitones << " core " << s.engineVersion;
        for (int p = 0; p < 4; ++p)
            EXPECT_NEAR(probe[p], g.probe[p], 1e-5)
                << s.stretch << " / " << s.semitones << " core " << s.engineVersion << " at " << k_probePositions[p];
    }
}
