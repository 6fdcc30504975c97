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
    Mono(int maxFrames, int type) : resampler(1, maxFrames, type) { EXPECT_EQ(resampler.Init(maxFrames), 0); }

    std::vector<float> run(const std::vector<float>& input, int blockSize, float step)
    {
        std::vector<float> result;
        std::vector<float> out(static_cast<size_t>(blockSize / step) + 4);
        for (size_t start = 0; start < input.size(); start += static_cast<size_t>(blockSize))
        {
            const float* in[1] = {input.data() + start};
            float* outPtr[1] = {out.data()};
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
        mono.run(ones, 32, 0.7f);
        for (float v : mono.run(ones, 32, 0.7f))
            EXPECT_NEAR(v, 1.0f, 1e-6f) << "type " << type;

        mono.resampler.Reset();
        const auto afterReset = mono.run(ones, 32, 1.0f);
        EXPECT_EQ(afterReset[0], 0.0f) << "type " << type;
        EXPECT_EQ(afterReset[2], 1.0f);
    }
}
