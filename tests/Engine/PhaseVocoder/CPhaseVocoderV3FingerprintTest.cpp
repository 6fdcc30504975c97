// A bit-for-bit fingerprint of the vocoder's output on the portable set, while its cut-off falls
// and rises between frames of a signal with attacks: bins above a lowered cut-off keep their
// onset states and held magnitudes until it rises again. An optimisation must leave the
// fingerprint alone; a change meant to alter the output regenerates it with
// VEROD_REGENERATE_GOLDEN=1 (the test then prints the new value).

#include "Engine/PhaseVocoder/CPhaseVocoderV3.h"
#include "Engine/Support/SignalMeasure.h"
#include "Engine/Vector/VectorOperations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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
