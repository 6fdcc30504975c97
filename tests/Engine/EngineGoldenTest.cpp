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
    {1.3, 0, 1, 13700.496, {0.118400596, -0.190524593, -0.191063702, 0.403642535}, 0},
    {0.7, 5, 1, 7379.46299, {0.338593513, 0.377889037, 0.337481618, 0.193846136}, 0},
    {2.5, -7, 1.1, 26316.6778, {-0.382980376, -0.39895159, 0.394434631, -0.304382145}, 0},
    {7, 2, 0.9, 72968.3815, {0.200845301, 0.373045743, -0.21912244, -0.101652801}, 0},
    {1.3, 0, 1, 13700.5629, {0.118912704, -0.190523624, -0.19105798, 0.411829114}, 1},
    {0.7, 5, 1, 7380.34074, {0.338593394, 0.377887428, 0.337482601, 0.193843842}, 1},
    {2.5, -7, 1, 26328.0044, {-0.384269148, -0.399145573, 0.393420815, -0.395199835}, 1},
    {7, 2, 1, 72942.9086, {0.266980886, 0.153228804, -0.337922722, 0.38533175}, 1},
    {1.3, 0, 1, 13718.4171, {0.386214703, 0.242378846, -0.381376684, 0.091509372}, 2},
    {0.7, 5, 1, 7319.19686, {-0.0647674873, 0.0215856023, -0.0710981265, -0.246170074}, 2},
    {2.5, -7, 1, 26254.4614, {-0.104226485, -0.131445795, 0.0866970271, 0.0442093015}, 2},
    {7, 2, 1, 72764.8927, {0.213477299, 0.392399967, -0.364605278, 0.122314855}, 2},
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
