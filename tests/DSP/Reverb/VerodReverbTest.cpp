/*
 * Tests the complete reverb effect, in which one pre-delay, one ducker and three algorithms (0
 * hall, 1 plate, 2 spring) work together. Most tests prepare the effect, choose a mode, and run
 * silence or a long signal first so that cross-fades and levels have settled before anything is
 * measured. Results are judged from the output: where it starts, how loud it is, and how fast it
 * decays.
 */
#include "DSP/EffectTestSupport.h"
#include "DSP/Reverb/VerodReverb.h"

#include <gtest/gtest.h>

using namespace EffectTestSupport;

namespace
{
// Returns the first sample louder than 1e-6, or -1 for a silent channel. A silent output therefore
// fails the position checks below, as both expect a positive index.
int firstNonZero (const juce::AudioBuffer<float>& buffer, int channel)
{
    for (int n = 0; n < buffer.getNumSamples(); ++n)
        if (std::abs (buffer.getSample (channel, n)) > 1e-6f)
            return n;
    return -1;
}
} // namespace

TEST (VerodReverb, PreDelayIsKeptInTimeAcrossRates)
{
    VerodReverb reverb;
    reverb.setPreDelay (100.0f);
    reverb.prepare (spec (48000.0));
    EXPECT_FLOAT_EQ (reverb.getPreDelaySamples(), 4800.0f);

    // Preparing again without another setPreDelay shows that the time is stored, not the sample
    // count: 100 ms is 4800 samples at 48 kHz and 9600 at 96 kHz.
    reverb.prepare (spec (96000.0));
    EXPECT_FLOAT_EQ (reverb.getPreDelaySamples(), 9600.0f);

    // The wet tail starts no earlier than the pre-delay.
    reverb.setMode (0);
    auto buffer = impulse (19200);
    runBlocks (reverb, buffer);
    // The impulse sits at sample 0, so any dry signal in the output would show up here as an index
    // below 9600.
    EXPECT_GE (firstNonZero (buffer, 0), 9600);
}

TEST (VerodReverb, EveryModeStaysFiniteOnLoudNoiseAtMaximumSettings)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        VerodReverb reverb;
        reverb.prepare (spec (48000.0));
        reverb.setMode (mode);
        reverb.setLength (100.0f);
        reverb.setSize (100.0f);
        reverb.setPreDelay (100.0f);
        reverb.setLoFreq (20.0f);
        reverb.setHiFreq (20000.0f);
        auto chunk = noise (48000, 2, 1.0f, 11 + mode);
        double lastRms = 0.0;
        // The same second of noise is fed 60 times without a reset, which gives a feedback loop
        // slightly above unity time to grow.
        for (int second = 0; second < 60; ++second)
        {
            auto buffer = chunk;
            runBlocks (reverb, buffer);
            ASSERT_TRUE (allFinite (buffer)) << "mode " << mode << ", second " << second;
            lastRms = rms (buffer, 0, 0, 48000);
        }
        // The upper bound catches a slow build-up that is still finite; the lower one catches an
        // algorithm that has gone silent.
        EXPECT_LT (lastRms, 10.0) << "mode " << mode;
        EXPECT_GT (lastRms, 0.01) << "mode " << mode;
    }
}

TEST (VerodReverb, DuckingFollowsTheDryLevel)
{
    struct Case
    {
        float duckPercent;
        double expectedReductionDb;
    };
    // A dry signal held at -18 dBFS: 0.9 dB of reduction per dB above the threshold.
    for (const auto& c : { Case { 0.0f, 0.0 }, Case { 100.0f, -27.0 } })
    {
        VerodReverb reverb;
        reverb.prepare (spec (48000.0));
        reverb.setMode (0);
        reverb.setLength (50.0f);
        reverb.setDuck (c.duckPercent);
        juce::AudioBuffer<float> buffer (2, 96000);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), std::pow (10.0f, -18.0f / 20.0f), 96000);
        runBlocks (reverb, buffer);
        EXPECT_NEAR (reverb.getThresholdDb(), static_cast<double> (c.duckPercent) / 100.0 * -48.0, 1e-9);
        // The DC input reaches the output through the hall; compare against an unducked run.
        VerodReverb reference;
        reference.prepare (spec (48000.0));
        reference.setMode (0);
        reference.setLength (50.0f);
        juce::AudioBuffer<float> unducked (2, 96000);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (unducked.getWritePointer (ch), std::pow (10.0f, -18.0f / 20.0f), 96000);
        runBlocks (reference, unducked);
        // Only the second half is measured, after the ducker and the hall have had a second to
        // settle. Dividing by the unducked run cancels the hall's own gain.
        const double ratioDb = gainDb (rms (buffer, 0, 48000, 48000) / rms (unducked, 0, 48000, 48000));
        EXPECT_NEAR (ratioDb, c.expectedReductionDb, 0.1) << c.duckPercent;
    }
}

TEST (VerodReverb, SwitchingModesCrossFadesAndAnUnknownModePassesThePreDelayedInput)
{
    VerodReverb reverb;
    reverb.prepare (spec (48000.0));
    reverb.setMode (0);
    auto& multi = reverb.getMultiVerb();
    reverb.setMode (1);
    EXPECT_FALSE (multi.getHall().isPowered());
    EXPECT_TRUE (multi.getPlate().isPowered());

    // Modes 0 to 2 select the algorithms, so 3 stands for none of them, leaving only the pre-delay
    // in the path.
    reverb.setMode (3);
    reverb.setPreDelay (10.0f);
    juce::AudioBuffer<float> settle (2, 4800);
    settle.clear();
    runBlocks (reverb, settle); // the algorithms fade out within 35 ms
    auto buffer = impulse (4800);
    runBlocks (reverb, buffer);
    // 10 ms at 48 kHz is 480 samples, and the impulse must arrive there at full height.
    EXPECT_EQ (firstNonZero (buffer, 0), 480);
    EXPECT_NEAR (buffer.getSample (0, 480), 1.0f, 1e-6f);
}

TEST (VerodReverb, MonoBlockRunsTheAlgorithmsOnItsOnlyChannel)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        VerodReverb reverb;
        reverb.prepare (spec (48000.0, 1));
        reverb.setMode (mode);
        reverb.setLength (60.0f);
        juce::AudioBuffer<float> settle (1, 4800); // past the cross-fade from the hall
        settle.clear();
        runBlocks (reverb, settle);
        auto buffer = impulse (24000, 1);
        runBlocks (reverb, buffer);
        EXPECT_TRUE (allFinite (buffer)) << mode;
        // The first 100 ms are left out, so the level comes from the tail and not from the
        // impulse's early response.
        EXPECT_GT (rms (buffer, 0, 4800, 19200), 1e-4) << mode;
    }
}

TEST (VerodReverb, TailsDecayAtTheRateTheLengthSets)
{
    // Length 20 % at the constructed sizes: the hall and the plate aim at 60 dB in 1.3 s, the
    // spring in 1 s; the measured slope of a noise burst's tail comes close.
    struct Case
    {
        int mode;
        double expectedSecondsFor60Db;
    };
    for (const auto& c : { Case { 0, 1.3 }, Case { 1, 1.3 }, Case { 2, 1.0 } })
    {
        VerodReverb reverb;
        reverb.prepare (spec (48000.0));
        reverb.setMode (c.mode);
        reverb.setLength (20.0f);
        juce::AudioBuffer<float> settle (2, 9600);
        settle.clear();
        runBlocks (reverb, settle);
        auto buffer = noise (4800, 2, 0.5f, 21);
        // Keeps the 100 ms burst and clears the added space, so that silence follows it and the
        // tail can be heard alone.
        buffer.setSize (2, 96000, true, true);
        runBlocks (reverb, buffer);
        // The windows start 200 ms and 700 ms after the burst ends, half a second apart. For 1.3 s
        // the level should drop about 23 dB between them, or 46 dB per second, and 60 / 46.2 gives
        // 1.3 again. The tolerance of 35 % accepts roughly 0.85 to 1.75 s there.
        const double early = rms (buffer, 0, 4800 + 9600, 4800);
        const double late = rms (buffer, 0, 4800 + 33600, 4800);
        const double dbPerSecond = gainDb (late / early) / 0.5;
        EXPECT_NEAR (-60.0 / dbPerSecond, c.expectedSecondsFor60Db, 0.35 * c.expectedSecondsFor60Db) << "mode " << c.mode;
    }
}
