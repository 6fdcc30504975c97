/*
 * Pins down how the Pro core turns a requested stretch and pitch into a crossover frequency and a
 * corrected pitch factor, and which buffer sizes and step counts the factory-built engine reports.
 * Factors go in by reference and may come back altered, so each case passes fresh copies and
 * checks what returns.
 */
#include "Engine/Core/CVorarorarProCore.h"
#include "Engine/Interface/CVorarorarProV3DirectIf.h"
#include "Engine/ResultCodes.h"

#include <gtest/gtest.h>

TEST(CVorarorarProCore, CrossoverRisesWithTheStretch)
{
    struct Case
    {
        float stretch;
        float crossoverHz;
    };
    CVorarorarProCore core(1, 44100.0f, 0.05f);
    ASSERT_EQ(core.init(), 0);
    // The crossover stays at 1500 Hz up to a stretch of 2 and ends at 22050 Hz, half the sample
    // rate, from 3.5 on.
    for (const Case& c : {Case{1.0f, 1500.0f}, Case{2.0f, 1500.0f}, Case{2.5f, 5062.5f}, Case{3.0f, 12000.0f},
                          Case{3.5f, 22050.0f}, Case{5.0f, 22050.0f}})
    {
        float stretch = c.stretch;
        float pitch = 1.0f;
        ASSERT_EQ(core.setStretchPitchFactor(stretch, pitch, false, true), 0);
        EXPECT_FLOAT_EQ(core.getCrossOverFreq(), c.crossoverHz) << c.stretch;
    }
}

// With the output hop alternating nothing is left for the pitch to absorb; on hold the hop is
// fixed and the pitch takes up the quantisation as before.
TEST(CVorarorarProCore, PitchAbsorbsOnlyWhatTheHopsCannotDeliver)
{
    struct Case
    {
        float stretch;
        float pitch;
        bool hold;
        float combined;
    };
    // On hold, 1.3 times an input hop of 512 is 665.6, cut to 665 whole frames; the stretch still
    // reads 1.3, so the pitch returns as about 0.9991.
    for (const Case& c : {Case{1.0f, 1.3f, false, 1.3f}, Case{0.8333f, 1.0f, false, 0.8333f},
                          Case{7.7f, 1.0f, false, 7.7f}, Case{1.3f, 1.0f, true, 665.0f / 512.0f}})
    {
        CVorarorarProCore core(1, 44100.0f, 0.05f);
        ASSERT_EQ(core.init(), 0);
        // Hold has to be set before the factors, because the pitch is corrected inside
        // setStretchPitchFactor.
        ASSERT_EQ(core.setHold(c.hold, false), 0);
        float stretch = c.stretch;
        float pitch = c.pitch;
        ASSERT_EQ(core.setStretchPitchFactor(stretch, pitch, true, true), 0);
        EXPECT_FLOAT_EQ(stretch * pitch, c.combined) << c.stretch;
        EXPECT_EQ(stretch, c.stretch);
    }
}

TEST(CVorarorarProCore, SizesAtCommonRates)
{
    for (float rate : {44100.0f, 48000.0f})
    {
        CVorarorarProV3DirectIf* engine = nullptr;
        ASSERT_EQ(CVorarorarProV3DirectIf::CreateInstance(engine, 2, rate, 0, 0.05f), k_resultOk);
        EXPECT_EQ(engine->GetMaxFramesNeeded(), 61952) << rate;
        EXPECT_EQ(engine->GetPreFramesNeeded(), 2560) << rate;
        // Unity, stereo: split, analysis, synthesis, one inner cycle of 10 + 1 steps, resampling.
        EXPECT_EQ(engine->GetNumOfProcessCalls(), 15) << rate;
        CVorarorarProV3DirectIf::DestroyInstance(engine);
    }
}
