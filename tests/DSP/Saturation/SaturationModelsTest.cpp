#include "DSP/EffectTestSupport.h"
#include "DSP/Saturation/SaturationModels.h"

#include <gtest/gtest.h>

using namespace EffectTestSupport;

TEST (SaturationCurves, TubeKneeAndClipAreContinuous)
{
    using namespace SaturationCurves;
    struct Case
    {
        const char* label;
        double value, expected, tolerance;
    };
    const Case cases[] {
        { "knee at its upper end", tubeKnee (2.715), 2.00625, 1e-12 },
        { "knee just above its upper end", tubeKnee (2.715 + 1e-9), 2.00625, 1e-8 },
        { "knee at its lower end", tubeKnee (0.285), 0.285, 1e-12 },
        { "knee leaves negative input", tubeKnee (-0.7), -0.7, 0.0 },
        { "clip at 1 - 1/51", tubeClip (1.0f - 1.0f / 51.0f), 1.0, 1e-6 },
        { "clip just below 1 - 1/51", tubeClip (1.0f - 1.0f / 51.0f - 1e-6f), 1.0, 1e-5 },
        { "clip at 2 - 1/51", tubeClip (2.0f - 1.0f / 51.0f), 2.0, 1e-5 },
        { "clip above 2", tubeClip (5.0f), 2.0, 0.0 },
        { "cubic saturates", cubic (3.0), 1.0, 0.0 },
        { "cubic at 0.5", cubic (0.5), (0.5 - 0.125 / 3.0) * 1.5, 1e-15 },
        { "hard knee saturates", hardKnee (-2.0), -1.0, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (c.value, c.expected, c.tolerance) << c.label;
}

TEST (FuzzPedal, SilenceStaysSilent)
{
    FuzzPedal fuzz;
    fuzz.setIntensity (1.0);
    fuzz.prepare (spec());
    juce::AudioBuffer<float> buffer (2, 4800);
    buffer.clear();
    runBlocks (fuzz, buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 4800), 0.0f);
}

TEST (Rectify, SteadyLevelFoldsTheNegativeHalfWaves)
{
    Rectify rectify;
    rectify.prepare (spec());
    // The saturator dry, so only the folding acts.
    rectify.getSaturator().setWetAmount (0.0);
    // A square wave has a steady level: the followers agree and every negative half-wave is
    // folded up, leaving a constant that the 20 Hz high-pass then removes.
    juce::AudioBuffer<float> buffer (2, 96000);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 96000; ++n)
            buffer.setSample (c, n, (n / 120) % 2 == 0 ? 0.5f : -0.5f);
    runBlocks (rectify, buffer);
    EXPECT_LT (buffer.getMagnitude (0, 72000, 24000), 0.01f);
}
