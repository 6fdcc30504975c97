/*
 * Checks the two-voice doubler by where an impulse comes out and how loud a sine is on each side.
 * Detune is set to zero before anything is rendered, which makes each voice a steady delay whose
 * position and level can be predicted. The smoothed settings need time to arrive, so measurements
 * skip the first half second.
 */
#include "DSP/Doubler/VerodDoubler.h"
#include "DSP/EffectTestSupport.h"

#include <gtest/gtest.h>

using namespace EffectTestSupport;

namespace
{
// The strict comparison keeps the earliest of equally loud samples, and a silent channel gives 0.
int loudestSample (const juce::AudioBuffer<float>& buffer, int channel)
{
    int best = 0;
    for (int n = 1; n < buffer.getNumSamples(); ++n)
        if (std::abs (buffer.getSample (channel, n)) > std::abs (buffer.getSample (channel, best)))
            best = n;
    return best;
}
} // namespace

TEST (VerodDoubler, WithoutDetuneEachSideIsAPureDelay)
{
    struct Case
    {
        float widthPercent;
        int expectedRightDelay;
    };
    // Width stretches the right delay only: 10 ms is 480 samples on both sides at 0 %, and twice
    // that on the right at 100 %.
    for (const auto& c : { Case { 0.0f, 480 }, Case { 100.0f, 960 } })
    {
        VerodDoubler doubler;
        doubler.setDelay (10.0f);
        doubler.setWidth (c.widthPercent);
        doubler.setDetune (0.0f);
        doubler.setPan (0.0f);
        doubler.setHpFreq (20.0f);
        doubler.prepare (spec (48000.0));
        // The delay smoothers start from 0 ms: let them arrive first.
        juce::AudioBuffer<float> settle (2, 24000);
        // A buffer made from a size alone holds undefined samples.
        settle.clear();
        runBlocks (doubler, settle);
        auto buffer = impulse (4800);
        runBlocks (doubler, buffer);
        EXPECT_NEAR (loudestSample (buffer, 0), 480, 2) << c.widthPercent;
        EXPECT_NEAR (loudestSample (buffer, 1), c.expectedRightDelay, 2) << c.widthPercent;
    }
}

TEST (VerodDoubler, WidthSetsTheRightVoiceRateAndPanMovesTheLevel)
{
    VerodDoubler doubler;
    doubler.setWidth (100.0f);
    doubler.prepare (spec());
    EXPECT_NEAR (doubler.getVoice (true).getRateHz(), 10.0, 1e-6);
    EXPECT_NEAR (doubler.getVoice (false).getRateHz(), 20.0, 1e-6);

    doubler.setDetune (0.0f);
    doubler.setHpFreq (20.0f);
    doubler.setPan (100.0f);
    auto buffer = sine (440.0, 48000.0, 48000);
    runBlocks (doubler, buffer);
    EXPECT_LT (rms (buffer, 0, 24000, 24000), 1e-4) << "pan 100 silences the left";
    // The input's RMS is 0.5 / sqrt (2) = 0.354, so the right should read about 0.707.
    EXPECT_NEAR (rms (buffer, 1, 24000, 24000), 2.0 * 0.5 / std::sqrt (2.0), 0.02) << "and doubles the right";
}
