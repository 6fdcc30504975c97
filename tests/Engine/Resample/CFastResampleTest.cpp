/*
 * Checks a streaming resampler for output count, delay, continuity between blocks and exact
 * interpolated values, in both of its interpolation types. A helper cuts a vector into blocks,
 * feeds them in order and joins the output. The resampler keeps its recent input and its
 * fractional position between calls, so a test that needs a fresh start builds a new helper or
 * calls Reset. The last test recomputes each frame with a plain reference and demands identical
 * floats.
 */
#include "Engine/Resample/CFastResample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int k_hermite = 1;
constexpr int k_fourPoint = 0;

// A mono resampler fed from one vector, collecting everything it writes.
struct Mono
{
    // Init has to succeed before any data is processed. EXPECT is used because the fatal ASSERT
    // macros cannot be used in a constructor.
    Mono(int maxFrames, int type) : resampler(1, maxFrames, type) { EXPECT_EQ(resampler.Init(maxFrames), 0); }

    std::vector<float> run(const std::vector<float>& input, int blockSize, float step)
    {
        std::vector<float> result;
        // A block yields about blockSize / step frames, and the 4 extra leave room for the
        // truncation and for the carried fraction. For 64 frames at step 1.37 that is 46 + 4 = 50.
        std::vector<float> out(static_cast<size_t>(blockSize / step) + 4);
        for (size_t start = 0; start < input.size(); start += static_cast<size_t>(blockSize))
        {
            const float* in[1] = {input.data() + start};
            float* outPtr[1] = {out.data()};
            // The last block may be shorter: 997 frames in blocks of 101 end with one of 88.
            const int frames = std::min<int>(blockSize, static_cast<int>(input.size() - start));
            const int written = resampler.ProcessData(in, frames, outPtr, step);
            result.insert(result.end(), out.begin(), out.begin() + written);
        }
        return result;
    }

    CFastResample resampler;
};

std::vector<float> sine(int frames)
{
    std::vector<float> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[static_cast<size_t>(i)] = std::sin(0.05f * static_cast<float>(i));
    return x;
}
} // namespace

TEST(CFastResample, OutputCountFollowsTheStep)
{
    for (auto [step, expected] : {std::pair{1.0f, 512}, {2.0f, 256}, {0.5f, 1024}})
    {
        // A new resampler for each step starts at position 0, so 512 frames at step 0.5 give
        // exactly 1024.
        Mono mono(512, k_hermite);
        EXPECT_EQ(mono.run(sine(512), 512, step).size(), static_cast<size_t>(expected)) << "step " << step;
    }
}

TEST(CFastResample, UnitStepDelaysByTwoFramesWithEitherInterpolation)
{
    for (int type : {k_hermite, k_fourPoint})
    {
        Mono mono(64, type);
        const auto input = sine(64);
        const auto output = mono.run(input, 64, 1.0f);
        ASSERT_EQ(output.size(), 64u);
        EXPECT_EQ(output[0], 0.0f) << "cleared history";
        EXPECT_EQ(output[1], 0.0f);
        // At whole positions the fraction is zero and both cubics reduce to their second point,
        // which is the input two frames back. That is why equality is exact.
        for (size_t i = 2; i < output.size(); ++i)
            EXPECT_EQ(output[i], input[i - 2]) << "type " << type << " frame " << i;
    }
}

TEST(CFastResample, BlocksJoinWithoutSeams)
{
    const auto input = sine(640);
    for (int type : {k_hermite, k_fourPoint})
    {
        Mono whole(640, type);
        Mono pieces(640, type);
        const auto a = whole.run(input, 640, 1.37f);
        // Ten blocks of 64 against one of 640. A step of 1.37 does not end evenly on a block edge,
        // so the fraction and the last input frames must both carry over.
        const auto b = pieces.run(input, 64, 1.37f);
        ASSERT_EQ(a.size(), b.size()) << "type " << type;
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_NEAR(a[i], b[i], 1e-6f) << "type " << type << " frame " << i;
    }
}

TEST(CFastResample, ConstantStaysConstantAndResetClearsHistory)
{
    for (int type : {k_hermite, k_fourPoint})
    {
        Mono mono(32, type);
        const std::vector<float> ones(32, 1.0f);
        // This run is discarded, because its first frames still mix the cleared history with the
        // ones.
        mono.run(ones, 32, 0.7f);
        for (float v : mono.run(ones, 32, 0.7f))
            EXPECT_NEAR(v, 1.0f, 1e-6f) << "type " << type;

        mono.resampler.Reset();
        const auto afterReset = mono.run(ones, 32, 1.0f);
        // An exact 0 also needs the fractional position to be cleared. The two runs end at 92 *
        // 0.7 = 64.4, and a leftover fraction of 0.4 would let the newest input into the cubic.
        EXPECT_EQ(afterReset[0], 0.0f) << "type " << type;
        EXPECT_EQ(afterReset[2], 1.0f);
    }
}

TEST(CFastResample, EveryFrameIsTheCubicThroughItsFourNeighbours)
{
    // The textbook forms, frame by frame in double-precision time, for steps that land the
    // frames in runs of every length against the blocks.
    auto reference = [](const std::vector<float>& x, int type, float step) {
        std::vector<float> y;
        // Frames before the start read as zero, like the resampler's cleared history.
        auto at = [&](long i) { return i < 0 ? 0.0f : x[static_cast<size_t>(i)]; };
        double position = 0.0;
        for (long index = 0; index < static_cast<long>(x.size()); index = static_cast<long>(position))
        {
            const float t = static_cast<float>(position - static_cast<double>(index));
            // The result lies between y1 and y2, so y3 is one frame of look-ahead, and the output
            // is two frames late.
            const float y0 = at(index - 3), y1 = at(index - 2), y2 = at(index - 1), y3 = at(index);
            const float t2 = t * t, t3 = t2 * t;
            if (type == k_hermite)
                y.push_back((2.0f * t3 - 3.0f * t2 + 1.0f) * y1 + (t3 - 2.0f * t2 + t) * ((y2 - y0) * 0.5f)
                            + (t3 - t2) * ((y3 - y1) * 0.5f) + (3.0f * t2 - 2.0f * t3) * y2);
            else
            {
                const float a0 = y3 - y2 - y0 + y1;
                // At t = 0 this gives y1, and at t = 1 the terms cancel to y2, so neighbouring
                // segments meet.
                y.push_back(a0 * t3 + (y0 - y1 - a0) * t2 + (y2 - y0) * t + y1);
            }
            // Accumulating in double keeps rounding errors from building up over thousands of
            // small steps, as at step 0.13.
            position += static_cast<double>(step);
        }
        return y;
    };
    std::vector<float> input(997);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin(0.31f * static_cast<float>(i)) + 0.25f * std::cos(1.7f * static_cast<float>(i));
    for (int type : {k_hermite, k_fourPoint})
        for (float step : {0.13f, 0.77f, 1.0f, 1.61f, 3.3f})
        {
            Mono mono(101, type);
            const auto output = mono.run(input, 101, step);
            const auto expected = reference(input, type, step);
            ASSERT_EQ(output.size(), expected.size()) << "type " << type << " step " << step;
            for (size_t i = 0; i < output.size(); ++i)
                ASSERT_EQ(output[i], expected[i]) << "type " << type << " step " << step << " frame " << i;
        }
}
