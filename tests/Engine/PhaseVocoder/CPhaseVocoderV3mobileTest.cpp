/*
 * Checks the lighter vocoder's windows and output against values worked out separately. A small
 * harness sets one vocoder up for a pair of hops, feeds a signal through it hop by hop and joins
 * what comes out per channel. One test reads only the windows that setup leaves behind; the other
 * sends stereo noise through at a stretch of 1 and compares it with the delayed input.
 */
#include "Engine/PhaseVocoder/CPhaseVocoderV3mobile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
constexpr int k_block = 4096;

struct Vocoder
{
    // initialize gets a neutral stretch of 1; the ratio under test comes from setStretchFactor,
    // after the reset.
    Vocoder(int hopIn, int hopOut, int channels = 1)
    {
        vocoder.initialize(k_block, hopIn, hopOut, 1.0f, channels);
        vocoder.reset();
        vocoder.setStretchFactor(k_block, hopIn, hopOut, static_cast<float>(hopOut) / static_cast<float>(hopIn));
        m_hopIn = hopIn;
        m_hopOut = hopOut;
        m_channels = channels;
    }

    // Runs one frame per hop over every channel's signal and returns what each channel produced.
    std::vector<std::vector<float>> run(const std::vector<std::vector<float>>& input)
    {
        std::vector<std::vector<float>> output(static_cast<std::size_t>(m_channels));
        std::vector<std::vector<float>> hopOut(static_cast<std::size_t>(m_channels), std::vector<float>(static_cast<std::size_t>(m_hopOut)));
        std::vector<float*> in(static_cast<std::size_t>(m_channels)), out(static_cast<std::size_t>(m_channels));
        // Only whole hops are run; a shorter remainder at the end is dropped.
        for (std::size_t start = 0; start + static_cast<std::size_t>(m_hopIn) <= input[0].size(); start += static_cast<std::size_t>(m_hopIn))
        {
            for (int c = 0; c < m_channels; ++c)
            {
                in[static_cast<std::size_t>(c)] = const_cast<float*>(input[static_cast<std::size_t>(c)].data()) + start;
                out[static_cast<std::size_t>(c)] = hopOut[static_cast<std::size_t>(c)].data();
            }
            // The work of a hop is split into five steps per channel, 0 to 9 for stereo. The
            // output is copied after the last step and before the next hop reuses the buffers.
            for (int step = 0; step < 5 * m_channels; ++step)
                vocoder.process(in.data(), out.data(), step);
            for (int c = 0; c < m_channels; ++c)
                output[static_cast<std::size_t>(c)].insert(output[static_cast<std::size_t>(c)].end(), hopOut[static_cast<std::size_t>(c)].begin(),
                                                           hopOut[static_cast<std::size_t>(c)].end());
        }
        return output;
    }

    CPhaseVocoderV3mobile vocoder;
    int m_hopIn;
    int m_hopOut;
    int m_channels;
};

std::vector<float> noise(int frames, unsigned seed)
{
    std::vector<float> x(static_cast<std::size_t>(frames));
    unsigned state = seed;
    for (auto& v : x)
    {
        // Unsigned overflow wraps, so a seed repeats its noise exactly. The values run from -0.5
        // to just under 0.5.
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int>(state >> 8) % 20000 - 10000) / 20000.0f;
    }
    return x;
}
} // namespace

TEST(CPhaseVocoderV3mobileTest, CompensationSumsTheOverlappingWindowProducts)
{
    Vocoder v(1024, 1024);
    const float* a = v.vocoder.getAnalysisWindow();
    const float* s = v.vocoder.getSynthesisWindow();
    const float* c = v.vocoder.getCompensationWindow();
    auto w = [&](int i) { return static_cast<double>(a[i]) * static_cast<double>(s[i]); };
    // Four frames overlap at a hop of 1024; place 1023 reaches w(4095), the window's last value.
    for (int i : {1, 100, 511, 1023})
        EXPECT_NEAR(c[i], 1.0 / (w(i) + w(i + 1024) + w(i + 2048) + w(i + 3072)), 1e-6) << i;
    // At 0 the frame four hops back ends exactly there, so w[0] counts twice.
    EXPECT_NEAR(c[0], 1.0 / (2 * w(0) + w(1024) + w(2048) + w(3072)), 1e-6);
    // Squared window below a stretch of 1.5; the synthesis window is the same.
    const double h = 0.53836 - 0.46164 * std::cos(2.0 * std::numbers::pi * 700 / (k_block - 1));
    EXPECT_NEAR(a[700], h * h, 1e-5);
    EXPECT_EQ(a[700], s[700]);
}

// A stretch of exactly 1 resynthesises every frame from its own analysis: the input comes back
// delayed by the half block, with or without onsets in it.
TEST(CPhaseVocoderV3mobileTest, UnityStretchIsAnIdentity)
{
    for (const bool withOnsets : {false, true})
    {
        Vocoder v(1024, 1024, 2);
        auto left = noise(20 * k_block, 3);
        auto right = noise(20 * k_block, 4);
        // Every other stretch of 8192 samples is silenced, so the noise sets in abruptly at 8192,
        // 24576 and so on.
        if (withOnsets)
            for (std::size_t i = 0; i < left.size(); ++i)
                if ((i / 8192) % 2 == 0)
                    left[i] = right[i] = 0.0f;
        const auto output = v.run({left, right});
        double worst = 0.0;
        for (int c = 0; c < 2; ++c)
        {
            const auto& in = c == 0 ? left : right;
            // The output lags by 4096 - 1024 = 3072 samples. Starting at 8192 skips the start-up
            // and keeps the unsigned input index from wrapping below zero.
            for (std::size_t i = 2 * k_block; i + k_block < output[0].size(); ++i)
                worst = std::max(worst, static_cast<double>(std::fabs(output[static_cast<std::size_t>(c)][i] - in[i - (k_block - 1024)])));
        }
        EXPECT_LT(worst, 1e-4) << (withOnsets ? "with onsets" : "steady");
    }
}
