// Bit-for-bit fingerprints of the lighter vocoder's output on the portable set. An optimisation
// must leave them alone; a change meant to alter the output regenerates them with
// VEROD_REGENERATE_GOLDEN=1 (the test then prints the new values).

#include "Engine/PhaseVocoder/CPhaseVocoderV3mobile.h"
#include "Engine/Support/SignalMeasure.h"
#include "Engine/Vector/VectorOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// A stereo tone with bursts of noise, so that the onset detector compares every frame against an
// older one: two frames back from eight frames per block on, one frame back below that.
TEST(CPhaseVocoderV3mobileFingerprint, AttacksAtEveryClassOfHop)
{
    vezVecLibDispatcher(0);
    ASSERT_EQ(vezVecLibGetCPUType(), 0);
    struct Case
    {
        int block, hopIn, hopOut;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {4096, 64, 384, 0x9f682232b36e8161ull},
        {4096, 512, 800, 0xbb0b07ee17fbfd55ull},
        {4096, 1024, 1280, 0x1bdf5323b4a50273ull},
        {3000, 750, 500, 0x4954affbc1bb576bull},
    };
    constexpr int frames = 60;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hopIn);
        const float stretch = static_cast<float>(c.hopOut) / static_cast<float>(c.hopIn);
        CPhaseVocoderV3mobile vocoder;
        vocoder.initialize(c.block, c.hopIn, c.hopOut, stretch, 2);
        vocoder.reset();
        vocoder.setStretchFactor(c.block, c.hopIn, c.hopOut, stretch);
        const auto noise = SignalMeasure::noise(c.hopIn * frames, 11, 0.6f);
        std::vector<float> inBlock(static_cast<std::size_t>(2 * c.hopIn));
        std::vector<float> outBlock(static_cast<std::size_t>(2 * c.hopOut));
        float* in[2] = {inBlock.data(), inBlock.data() + c.hopIn};
        float* out[2] = {outBlock.data(), outBlock.data() + c.hopOut};
        std::uint64_t hash = 1469598103934665603ull; // FNV-1a over the bits of every output value
        for (int frame = 0; frame < frames; ++frame)
        {
            for (int i = 0; i < c.hopIn; ++i)
            {
                const int n = frame * c.hopIn + i;
                const float x = static_cast<float>(n);
                const float burst = n % 2600 < 300 ? noise[static_cast<std::size_t>(n)] : 0.0f;
                in[0][i] = 0.3f * std::sin(0.031f * x) + 0.1f * std::sin(0.173f * x) + burst;
                in[1][i] = 0.2f * std::sin(0.047f * x) - burst;
            }
            for (int step = 0; step < 10; ++step)
                vocoder.process(in, out, step);
            for (const float value : outBlock)
            {
                std::uint32_t bits;
                std::memcpy(&bits, &value, sizeof bits);
                hash = (hash ^ bits) * 1099511628211ull;
            }
        }
        if (std::getenv("VEROD_REGENERATE_GOLDEN") != nullptr)
            std::printf("        {%d, %d, %d, 0x%llxull},\n", c.block, c.hopIn, c.hopOut, static_cast<unsigned long long>(hash));
        else
            EXPECT_EQ(hash, c.expected);
    }
}
