#include "Engine/PhaseVocoder/OverlapAddGain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// A window that differs at every place, so that a product or a sum read at the wrong place shows.
std::vector<float> rampWindow(int b, float offset)
{
    std::vector<float> window(static_cast<std::size_t>(b));
    for (int i = 0; i < b; ++i)
        window[static_cast<std::size_t>(i)] = offset + static_cast<float>(i + 1) / static_cast<float>(b);
    return window;
}
} // namespace

// After frame m the gain of place j is the inverse of what the frames so far put there: frame
// m - 1 - k started k hops back, so it adds its product at j + k hops, where that is inside it.
// Once the countdown has run out no frame changes the gain, whatever its hop.
TEST(OverlapAddGain, GainIsTheInverseOfTheOverlappedWindowProducts)
{
    struct Case
    {
        const char* label;
        int b;
        int hop;
    };
    const Case cases[] = {
        {"a hop that divides the frame", 64, 16},
        {"a hop that does not", 64, 24},
        {"a hop of one sample", 16, 1},
        {"a hop longer than half a frame", 64, 40},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const auto analysis = rampWindow(c.b, 0.0f);
        const auto synthesis = rampWindow(c.b, 0.5f);
        OverlapAddGain ola;
        ola.initialize(c.b);
        ola.reset();
        EXPECT_EQ(ola.gain()[0], 0.0f) << "a reset output is silent until a frame has come";
        ola.setWindows(analysis.data(), synthesis.data(), c.b, c.hop);
        EXPECT_EQ(ola.countdown(), c.hop + c.b / 2);

        int frames = 0;
        while (ola.countdown() > -(c.b / 2))
        {
            ola.addFrame(c.hop);
            ++frames;
            for (int j = 0; j < c.hop; ++j)
            {
                double sum = 0.0;
                for (int k = 0; k < frames && j + k * c.hop < c.b; ++k)
                    sum += static_cast<double>(analysis[static_cast<std::size_t>(j + k * c.hop)])
                           * static_cast<double>(synthesis[static_cast<std::size_t>(j + k * c.hop)]);
                ASSERT_NEAR(ola.gain()[j], 1.0 / std::max(sum, 1e-5), 1e-5 / sum) << "frame " << frames << ", place " << j;
            }
        }
        EXPECT_EQ(frames, (c.b + c.hop + c.hop - 1) / c.hop);

        const std::vector<float> last(ola.gain(), ola.gain() + c.hop);
        // Frames of another hop would misalign the sum, had the count not stopped.
        for (int frame = 0; frame < 3; ++frame)
            ola.addFrame(c.hop / 2 + 1);
        EXPECT_EQ(std::vector<float>(ola.gain(), ola.gain() + c.hop), last) << "the countdown has run out";
    }
}

// The onset factor is how many times the falling half of the analysis window holds its first hop,
// at most 4; an onset away from the centre makes good the window product's loss there, at most
// 1.5 times, and a place beyond the frame reads its edge.
TEST(OverlapAddGain, OnsetGainFollowsTheHopAndTheWindowProduct)
{
    constexpr int b = 16;
    std::vector<float> flat(b, 1.0f);
    std::vector<float> falling(b);
    for (int i = 0; i < b; ++i)
        falling[static_cast<std::size_t>(i)] = i < b / 2 ? 1.0f : 1.0f - 0.1f * static_cast<float>(i - b / 2);
    struct Case
    {
        const char* label;
        const std::vector<float>& synthesis;
        int hop;
        int transientPos;
        float expected;
    };
    const Case cases[] = {
        {"half a frame over a hop of 2", flat, 2, 0, 4.0f},
        {"a hop of 4", flat, 4, 0, 2.0f},
        {"a hop of 1 is held at 4", flat, 1, 0, 4.0f},
        {"a hop longer than half a frame", flat, 12, 0, 1.0f},
        {"an onset where the product is 0.8 of the centre's", falling, 4, 2, 2.0f * 1.0f / 0.8f},
        {"an onset where the product is 0.5: held at 1.5", falling, 4, 5, 2.0f * 1.5f},
        {"an onset before the start reads the first place", falling, 4, -100, 2.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        OverlapAddGain ola;
        ola.initialize(b);
        ola.setWindows(flat.data(), c.synthesis.data(), b, c.hop);
        EXPECT_FLOAT_EQ(ola.onsetGain(c.transientPos), c.expected);
    }
}
