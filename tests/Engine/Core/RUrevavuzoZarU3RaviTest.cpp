#include "Engine/Core/RUrevavuzoZarU3Ravi.h"
#include "Engine/ResultCodes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct PhaseVocoderCore : public ::testing::Test
{
    void SetUp() override { ASSERT_EQ(core.init(), 0); }
    RUrevavuzoZarU3Ravi core{2, 44100.0f, 0.05f};
};
} // namespace

// The hop class of each stretch, the first block's output hop and the stretch reported back,
// which is the one asked for: the output hop alternates to deliver it, in toggle blocks too.
TEST_F(PhaseVocoderCore, HopClassesAndTheStretchTheyDeliverAt44100)
{
    struct Case
    {
        float stretch;
        int hopIn;
        int hopOut;
        int toggleMod;
        float reported;
    };
    for (const Case& c : {Case{1.0f, 512, 512, 1, 1.0f}, Case{2.0f, 512, 1024, 1, 2.0f}, Case{2.5f, 256, 640, 1, 2.5f},
                          Case{4.0f, 128, 512, 1, 4.0f}, Case{6.0f, 64, 384, 1, 6.0f}, Case{1.3f, 512, 666, 1, 1.3f},
                          Case{0.8333f, 512, 427, 1, 0.8333f}, Case{8.0f, 128, 341, 3, 8.0f}})
    {
        core.reset();
        float stretch = c.stretch;
        float pitch = 1.0f;
        ASSERT_EQ(core.setStretchPitchFactor(stretch, pitch, false, false), 0);
        EXPECT_EQ(core.getHopSizeIn(), c.hopIn) << c.stretch;
        EXPECT_EQ(core.getHopSizeOut(), c.hopOut) << c.stretch;
        EXPECT_EQ(core.getInfStretchToggleMod(), c.toggleMod) << c.stretch;
        EXPECT_FLOAT_EQ(stretch, c.reported) << c.stretch;
    }
}

// A stretch between two whole output hops alternates them so that the output never strays more
// than a sample from what the stretch asks for, whether this core steps the hops itself after
// each block or an owner steps them over several blocks at once.
TEST_F(PhaseVocoderCore, OutputHopsAlternateToMeetAFractionalStretch)
{
    for (const int blocksPerStep : {1, 4})
        for (const float wanted : {0.8333f, 1.3f, 2.2f, 4.9f})
        {
            core.reset();
            float stretch = wanted;
            float pitch = 1.0f;
            ASSERT_EQ(core.setStretchPitchFactor(stretch, pitch, false, false), 0);
            const double exactHop = static_cast<double>(wanted) * core.getHopSizeIn();
            double produced = 0.0;
            for (int step = 1; step <= 500; ++step)
            {
                produced += blocksPerStep * core.getHopSizeOut();
                core.advanceHopDither(blocksPerStep);
                EXPECT_LE(std::fabs(produced - step * blocksPerStep * exactHop), blocksPerStep * 1.0)
                    << wanted << " after " << step;
                EXPECT_LE(std::fabs(core.getHopSizeOut() - exactHop), 1.0) << wanted;
            }
        }
}

TEST_F(PhaseVocoderCore, ToggleBlocksSkipInputAndAnalysis)
{
    float stretch = 8.0f;
    float pitch = 1.0f;
    ASSERT_EQ(core.setStretchPitchFactor(stretch, pitch, false, false), 0);
    EXPECT_EQ(core.getNumOfProcessCalls(0), 10);
    EXPECT_EQ(core.getMinNumOfProcessCalls(), 4);
    EXPECT_TRUE(core.getIsAudioDataNeededForStep(0));
    EXPECT_FALSE(core.getIsAudioDataNeededForStep(1));
    EXPECT_FALSE(core.getIsAudioDataNeededForStep(2));
    EXPECT_TRUE(core.getIsAudioDataNeededForStep(3));
}

TEST_F(PhaseVocoderCore, LatencyAndHoldRefusal)
{
    EXPECT_EQ(core.getNumOfInitialUnusedOutputFrames(), 2050);
    core.setBypassResampling(true);
    EXPECT_EQ(core.getNumOfInitialUnusedOutputFrames(), 2048);

    float stretch = 7.0f;
    float pitch = 1.0f;
    ASSERT_EQ(core.setStretchPitchFactor(stretch, pitch, false, false), 0);
    EXPECT_EQ(core.setHold(true, false), k_resultInvalidArgument);
    EXPECT_FALSE(core.getHold());
}

TEST_F(PhaseVocoderCore, SizingQueryLeavesTheHopsAlone)
{
    // 2.2 quantises to 2.19921875, which on its own would take the larger hop class.
    float stretch = 2.2f;
    float pitch = 1.0f;
    ASSERT_EQ(core.setStretchPitchFactor(stretch, pitch, false, false), 0);
    const int hopIn = core.getHopSizeIn();
    const int hopOut = core.getHopSizeOut();
    core.getMaxFramesNeeded();
    EXPECT_EQ(core.getHopSizeIn(), hopIn);
    EXPECT_EQ(core.getHopSizeOut(), hopOut);
}

TEST_F(PhaseVocoderCore, CombinedFactorFloorAllowsSinglePrecisionRounding)
{
    // A pair whose single-precision product lands a hair under the floor.
    float pitch = 0.5f;
    float stretch = 0.05f / pitch;
    while (!(stretch * pitch < 0.05f))
    {
        pitch += 0.0013f;
        stretch = 0.05f / pitch;
    }
    EXPECT_EQ(core.setStretchPitchFactor(stretch, pitch, true, true), 0);
    stretch = 0.049f;
    pitch = 1.0f;
    EXPECT_EQ(core.setStretchPitchFactor(stretch, pitch, true, true), k_resultFactorRefused);
}
