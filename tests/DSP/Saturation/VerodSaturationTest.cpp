/*
 * Renders blocks through a saturation effect and checks either the audio or the values its setters
 * leave behind. Each test builds and prepares its own effect before touching a parameter, so no
 * state passes between tests or loop passes. Audio checks bound the output against the input or
 * fixed limits.
 */
#include "DSP/EffectTestSupport.h"
#include "DSP/Saturation/VerodSaturation.h"

#include <gtest/gtest.h>

using namespace EffectTestSupport;

TEST (VerodSaturation, WithEveryModelOffTheEmphasisCancels)
{
    for (float tone : { 0.0f, 50.0f, 66.2f, 100.0f })
    {
        VerodSaturation saturation;
        saturation.prepare (spec());
        saturation.setMode (-1); // no model powered
        saturation.setTone (tone);
        saturation.setFeedback (0.0f);
        saturation.setFrequency (20.0f);
        saturation.setDynamics (0.0f);
        // The silent run gives any smoothing begun by the setters time to finish before the
        // sample-by-sample comparison.
        juce::AudioBuffer<float> settle (2, 4800);
        settle.clear();
        runBlocks (saturation, settle);

        auto input = noise (9600);
        auto buffer = input;
        runBlocks (saturation, buffer);
        float error = 0.0f;
        for (int n = 0; n < 9600; ++n)
            error = std::max (error, std::abs (buffer.getSample (0, n) - input.getSample (0, n)));
        EXPECT_LT (error, 1e-4f) << "tone " << tone;
    }
}

TEST (VerodSaturation, FrequencySetsTheCombDelay)
{
    VerodSaturation saturation;
    saturation.prepare (spec (44100.0));
    saturation.setFrequency (20.0f);
    // 44100 / 20 = 2205 samples, one period of 20 Hz.
    EXPECT_FLOAT_EQ (saturation.getDelayTargetSamples(), 2205.0f);
}

TEST (VerodSaturation, EveryModeDistortsAndStaysFinite)
{
    for (int mode = 0; mode < 4; ++mode)
    {
        VerodSaturation saturation;
        saturation.prepare (spec());
        saturation.setMode (mode);
        saturation.setInputGain (3.6f);
        saturation.setOutputGain (2.2f);
        saturation.setDrive (100.0f);
        saturation.setFeedback (0.0f);
        saturation.setFrequency (20.0f);
        saturation.setTone (66.2f);
        auto buffer = sine (220.0, 48000.0, 48000, 2, 0.8f);
        runBlocks (saturation, buffer);
        EXPECT_TRUE (allFinite (buffer)) << mode;
        // Only the second half is measured, leaving out the start; the RMS floor catches a mode
        // that has gone silent.
        EXPECT_GT (rms (buffer, 0, 24000, 24000), 0.01) << mode;
        EXPECT_LT (buffer.getMagnitude (0, 24000, 24000), 8.0f) << mode;
    }
}

TEST (VerodSaturation, ModeChangeReappliesTheDrive)
{
    VerodSaturation saturation;
    saturation.prepare (spec());
    saturation.setDrive (43.4f);
    saturation.setMode (2);
    EXPECT_TRUE (saturation.getDirt().getFuzzPedal().isPowered());
    EXPECT_FALSE (saturation.getDirt().getTube().isPowered());
    // The drive was set before the mode, so this target of 10^-0.3, about 0.501, has to come from
    // the stored 43.4.
    EXPECT_NEAR (saturation.getDirt().getFuzzPedal().getOutputLevel().getTarget(), std::pow (10.0, -0.3), 1e-12);
}
