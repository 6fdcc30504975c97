#include "Engine/Core/CVorarorarEffV3mobileCore.h"
#include "Engine/ResultCodes.h"

#include <gtest/gtest.h>

namespace
{
struct MobileCore : public ::testing::Test
{
    void SetUp() override { ASSERT_EQ(core.init(), 0); }
    CVorarorarEffV3mobileCore core{2, 44100.0f, 0.05f};
};
} // namespace

// A quarter-block hop up to a stretch of 1.5, then the classes of the full phase-vocoder core; the
// stretch reported back is the one asked for.
TEST_F(MobileCore, HopClassesAndTheStretchTheyDeliverAt44100)
{
    struct Case
    {
        float stretch;
        int hopIn;
        int hopOut;
        int toggleMod;
    };
    for (const Case& c : {Case{1.0f, 1024, 1024, 1}, Case{1.2f, 1024, 1229, 1}, Case{1.5f, 1024, 1536, 1},
                          Case{0.5f, 1024, 512, 1}, Case{2.0f, 512, 1024, 1}, Case{2.5f, 256, 640, 1},
                          Case{4.0f, 128, 512, 1}, Case{6.0f, 64, 384, 1}, Case{8.0f, 128, 341, 3}})
    {
        core.reset();
        float stretch = c.stretch;
        float pitch = 1.0f;
        ASSERT_EQ(core.setStretchPitchFactor(stretch, pitch, false, false), 0);
        EXPECT_EQ(core.getHopSizeIn(), c.hopIn) << c.stretch;
        EXPECT_EQ(core.getHopSizeOut(), c.hopOut) << c.stretch;
        EXPECT_EQ(core.getSamplesIn(), c.hopIn) << c.stretch;
        EXPECT_EQ(core.getSamplesOut(), c.hopOut) << c.stretch;
        EXPECT_EQ(core.getInfStretchToggleMod(), c.toggleMod) << c.stretch;
        EXPECT_FLOAT_EQ(stretch, c.stretch) << c.stretch;
        // Only toggling beyond a period of 6 switches the vocoder to infinite stretch.
        EXPECT_FALSE(core.getVocoder().getInfiniStretch()) << c.stretch;
    }
}

TEST_F(MobileCore, RefusalsAndLatency)
{
    EXPECT_EQ(core.getNumOfInitialUnusedOutputFrames(), 2050);
    float stretch = 0.04f;
    float pitch = 1.0f;
    EXPECT_EQ(core.setStretchPitchFactor(stretch, pitch, false, false), k_resultFactorRefused);
    stretch = 7.0f;
    ASSERT_EQ(core.setStretchPitchFactor(stretch, pitch, false, false), 0);
    EXPECT_EQ(core.setHold(true, false), k_resultInvalidArgument);
    EXPECT_FALSE(core.getHold());
}

// A length that drifts from its target is steered back by the pitch factor, at most an octave.
TEST_F(MobileCore, DriftSteersThePitchFactorWithinAnOctave)
{
    float stretch = 1.0f;
    float pitch = 1.0f;
    ASSERT_EQ(core.setStretchPitchFactor(stretch, pitch, false, false), 0);
    std::vector<float> left(4096, 0.0f), right(4096, 0.0f);
    float* io[] = {left.data(), right.data()};
    for (int step = 0; step < 10; ++step)
        core.processData(io, io, step);
    EXPECT_FLOAT_EQ(core.getRealPitchFactor(), 1.0f);

    // Ask for a new pitch smoothly: the target moves by the latency's difference, the real factor
    // follows it within the clamp.
    pitch = 1.5f;
    stretch = 1.0f;
    ASSERT_EQ(core.setStretchPitchFactor(stretch, pitch, false, true), 0);
    EXPECT_GE(core.getRealPitchFactor(), 0.75f);
    EXPECT_LE(core.getRealPitchFactor(), 3.0f);
    EXPECT_NE(core.getRealPitchFactor(), 1.5f);
}
