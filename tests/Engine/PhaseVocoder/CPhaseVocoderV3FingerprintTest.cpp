// Bit-for-bit fingerprints of the vocoder's output on the portable set, in the cases whole-engine
// renders seldom reach. An optimisation must leave them alone; a change meant to alter the output
// regenerates them with VEROD_REGENERATE_GOLDEN=1 (the tests then print the new values).

#include "Engine/PhaseVocoder/CPhaseVocoderV3.h"
#include "Engine/Support/SignalMeasure.h"
#include "Engine/Vector/VectorOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// The cut-off falls and rises between frames of a signal with attacks: bins above a lowered
// cut-off keep their onset states and held magnitudes until it rises again.
TEST(CPhaseVocoderV3Fingerprint, CutOffFallingAndRisingBetweenFramesOfAttacks)
{
    vezVecLibDispatcher(0);
    ASSERT_EQ(vezVecLibGetCPUType(), 0);
    constexpr int block = 4096;
    constexpr int hopIn = 512;
    constexpr int hopOut = 640;
    constexpr int frames = 160;
    constexpr std::uint64_t k_expected = 0x845938737ae564b1ull;
    // A tone with a burst of noise every nine hops; the right channel a quieter copy.
    std::vector<float> left(static_cast<std::size_t>(hopIn * frames));
    const auto noise = SignalMeasure::noise(hopIn * frames, 3, 0.6f);
    for (int i = 0; i < hopIn * frames; ++i)
        left[static_cast<std::size_t>(i)] = 0.3f * std::sin(0.031f * static_cast<float>(i))
                                            + 0.1f * std::sin(0.173f * static_cast<float>(i))
                                            + (i % (hopIn * 9) < 300 ? noise[static_cast<std::size_t>(i)] : 0.0f);
    std::vector<float> right(left);
    for (float& value : right)
        value *= 0.8f;

    CPhaseVocoderV3 vocoder;
    vocoder.initialize(block, hopIn, hopOut, 1.25f, 2);
    vocoder.reset();
    vocoder.setStretchFactor(block, hopIn, hopOut, 1.25f);
    std::vector<float> inBlock(2 * hopIn), outBlock(2 * hopOut);
    float* in[2] = {inBlock.data(), inBlock.data() + hopIn};
    float* out[2] = {outBlock.data(), outBlock.data() + hopOut};
    constexpr int cutOffs[] = {2048, 2048, 300, 300, 1200, 2048, 700, 2048, 2048, 150, 1900};
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a over the bits of every output value
    for (int frame = 0; frame < frames; ++frame)
    {
        vocoder.setCutOffBin(cutOffs[frame % 11]);
        std::memcpy(in[0], left.data() + frame * hopIn, sizeof(float) * hopIn);
        std::memcpy(in[1], right.data() + frame * hopIn, sizeof(float) * hopIn);
        for (int step = 0; step < 10; ++step)
            vocoder.process(in, nullptr, out, step);
        for (const float value : outBlock)
        {
            std::uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            hash = (hash ^ bits) * 1099511628211ull;
        }
    }
    if (std::getenv("VEROD_REGENERATE_GOLDEN") != nullptr)
        std::printf("    constexpr std::uint64_t k_expected = 0x%llxull;\n", static_cast<unsigned long long>(hash));
    else
        EXPECT_EQ(hash, k_expected);
}

// The auxiliary path on the portable set: its accumulator slides along its row and moves back to
// the start when the row is full, and a frame shorter than the FFT (not a power of two) has an
// auxiliary window reaching past the next hop, whose tail is dropped. The crossover rises once,
// half-way, so the marked bins change too. With lateAux, two frames in three turn the auxiliary
// path on only after channel 0's auxiliary analysis, so its synthesis marks over the masks the
// last frame left instead of over the defaults. With dropAux, one frame in four loses its auxiliary
// input after the analysis, so its synthesis sets every mask back instead of marking.
TEST(CPhaseVocoderV3Fingerprint, AuxiliaryPathOverManyHops)
{
    vezVecLibDispatcher(0);
    ASSERT_EQ(vezVecLibGetCPUType(), 0);
    struct Case
    {
        int block, hopIn, hopOut, crossover;
        bool lateAux;
        bool dropAux;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {4096, 512, 768, 16, false, false, 0xc3e0da197e4a98b2ull},
        {3000, 400, 700, 16, false, false, 0xc7d9fe959dbe40edull},
        {2000, 300, 999, 12, false, false, 0x62c615e19674bfedull},
        {4096, 512, 640, 24, true, false, 0x4b7d9463fc7b2c6bull},
        {4096, 512, 640, 24, false, true, 0xedb2bc5473d02886ull},
        // The smallest analysis hop the cores give: the onset detector compares against the frame
        // 17 frames back.
        {4096, 64, 384, 16, false, false, 0xbf34077b3f933f5cull},
    };
    constexpr int frames = 120;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.block);
        const float stretch = static_cast<float>(c.hopOut) / static_cast<float>(c.hopIn);
        CPhaseVocoderV3 vocoder;
        vocoder.initialize(c.block, c.hopIn, c.hopOut, stretch, 2);
        vocoder.reset();
        vocoder.setAllowAuxProcessing(true);
        vocoder.setStretchFactor(c.block, c.hopIn, c.hopOut, stretch);
        vocoder.setDoAuxProcessing(true);
        vocoder.setAuxCrossOverBin(c.crossover);
        const auto noise = SignalMeasure::noise(c.hopIn * frames, 5, 0.05f);
        std::vector<float> inBlock(static_cast<std::size_t>(2 * c.hopIn));
        std::vector<float> auxBlock(static_cast<std::size_t>(2 * c.hopOut));
        std::vector<float> outBlock(static_cast<std::size_t>(2 * c.hopOut));
        float* in[2] = {inBlock.data(), inBlock.data() + c.hopIn};
        float* aux[2] = {auxBlock.data(), auxBlock.data() + c.hopOut};
        float* out[2] = {outBlock.data(), outBlock.data() + c.hopOut};
        std::uint64_t hash = 1469598103934665603ull;
        for (int frame = 0; frame < frames; ++frame)
        {
            if (frame == frames / 2)
                vocoder.setAuxCrossOverBin(3 * c.crossover);
            for (int i = 0; i < c.hopIn; ++i)
            {
                const int n = frame * c.hopIn + i;
                const float x = static_cast<float>(n);
                // A loud burst of noise every nine hops makes attacks.
                const float burst = n % (c.hopIn * 9) < 300 ? 12.0f : 1.0f;
                in[0][i] = 0.3f * std::sin(0.0314f * x) + burst * noise[static_cast<std::size_t>(n)];
                in[1][i] = 0.2f * std::sin(0.051f * x) - noise[static_cast<std::size_t>(n)];
            }
            for (int i = 0; i < c.hopOut; ++i)
            {
                const float x = static_cast<float>(frame * c.hopOut + i);
                aux[0][i] = 0.3f * std::sin(0.17f * x);
                aux[1][i] = 0.25f * std::sin(0.093f * x);
            }
            const bool late = c.lateAux && frame % 3 != 1;
            const bool dropped = c.dropAux && frame % 4 == 2;
            for (int step = 0; step < 10; ++step)
            {
                vocoder.setDoAuxProcessing(!late || step >= 2);
                vocoder.process(in, dropped && step % 5 >= 2 ? nullptr : aux, out, step);
            }
            for (const float value : outBlock)
            {
                std::uint32_t bits;
                std::memcpy(&bits, &value, sizeof bits);
                hash = (hash ^ bits) * 1099511628211ull;
            }
        }
        if (std::getenv("VEROD_REGENERATE_GOLDEN") != nullptr)
            std::printf("        {%d, %d, %d, %d, %s, %s, 0x%llxull},\n", c.block, c.hopIn, c.hopOut, c.crossover,
                        c.lateAux ? "true" : "false", c.dropAux ? "true" : "false", static_cast<unsigned long long>(hash));
        else
            EXPECT_EQ(hash, c.expected);
    }
}

// The output hop alternates by a sample from frame to frame, as the core's dither makes it: every
// change of hop restarts the overlap-add normalisation, whose running sum of window products
// then moves on by hops of both sizes for many frames. A stereo tone with attacks, with and
// without a cut-off below the top bin.
TEST(CPhaseVocoderV3Fingerprint, OutputHopAlternatingFromFrameToFrame)
{
    vezVecLibDispatcher(0);
    ASSERT_EQ(vezVecLibGetCPUType(), 0);
    struct Case
    {
        int block, hopIn, hopOut, cutOff;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {4096, 512, 640, 2048, 0xf68d271881acf9b6ull},
        {4096, 512, 577, 900, 0xd52730992497789bull},
        {3000, 375, 1499, 1024, 0x7fd71e8b43a5bb85ull},
    };
    constexpr int frames = 90;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hopOut);
        CPhaseVocoderV3 vocoder;
        vocoder.initialize(c.block, c.hopIn, c.hopOut, static_cast<float>(c.hopOut) / static_cast<float>(c.hopIn), 2);
        vocoder.reset();
        const auto noise = SignalMeasure::noise(c.hopIn * frames, 7, 0.5f);
        std::vector<float> inBlock(static_cast<std::size_t>(2 * c.hopIn));
        std::vector<float> outBlock(static_cast<std::size_t>(2 * (c.hopOut + 1)));
        float* in[2] = {inBlock.data(), inBlock.data() + c.hopIn};
        float* out[2] = {outBlock.data(), outBlock.data() + c.hopOut + 1};
        std::uint64_t hash = 1469598103934665603ull;
        for (int frame = 0; frame < frames; ++frame)
        {
            const int hopOut = c.hopOut + frame % 2;
            vocoder.setStretchFactor(c.block, c.hopIn, hopOut, static_cast<float>(hopOut) / static_cast<float>(c.hopIn));
            vocoder.setCutOffBin(c.cutOff);
            for (int i = 0; i < c.hopIn; ++i)
            {
                const int n = frame * c.hopIn + i;
                const float burst = n % (c.hopIn * 7) < 200 ? noise[static_cast<std::size_t>(n)] : 0.0f;
                in[0][i] = 0.3f * std::sin(0.021f * static_cast<float>(n)) + burst;
                in[1][i] = 0.2f * std::sin(0.057f * static_cast<float>(n)) - burst;
            }
            for (int step = 0; step < 10; ++step)
                vocoder.process(in, nullptr, out, step);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < hopOut; ++i)
                {
                    std::uint32_t bits;
                    std::memcpy(&bits, &out[ch][i], sizeof bits);
                    hash = (hash ^ bits) * 1099511628211ull;
                }
        }
        if (std::getenv("VEROD_REGENERATE_GOLDEN") != nullptr)
            std::printf("        {%d, %d, %d, %d, 0x%llxull},\n", c.block, c.hopIn, c.hopOut, c.cutOff,
                        static_cast<unsigned long long>(hash));
        else
            EXPECT_EQ(hash, c.expected);
    }
}
