#include "Engine/Core/RUrevavuzoZarU3Ravi.h"
#include "Engine/ResultCodes.h"

#include <gtest/gtest.h>

namespace
{
struct PhaseVocoderCore : public ::testing::Test
{
    void SetUp() override { ASSERT_EQ(core.init(), 0); }
    RUrevavuzoZarU3Ravi core{2, 44100.0f, 0.05f};
};
} // namespace

TEST_F(PhaseVocoderCore, HopsAndQuantisedStretchAt44100)
{
    struct Case
    {
        float stretch;
        int hopIn;
        int hopOut;
        int toggleMod;
    };
    for (const Case& c : {Case{1.0f, 512, 512, 1}, Case{2.0f, 512, 1024, 1}, Case{2.5f, 256, 640, 1},
                          Case{4.0f, 128, 512, 1}, Case{6.0f, 64, 384, 1}, Case{1.3f, 512, 665, 1},
                          Case{8.0f, 128, 341, 3}})
    {
        core.reset();
        float stretch = c.stretch;
        float pitch = 1.0f;
        ASSERT_EQ(core.setStretchPitchFactor(stretch, pitch, false, false), 0);
        EXPECT_EQ(core.getHopSizeIn(), c.hopIn) << c.stretch;
        EXPECT_EQ(core.getHopSizeOut(), c.hopOut) << c.stretch;
        EXPECT_EQ(core.getInfStretchToggleMod(), c.toggleMod) << c.stretch;
        EXPECT_FLOAT_EQ(stretch, static_cast<float>(c.toggleMod * c.hopOut) / static_cast<float>(c.hopIn)) << c.stretch;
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
