/*
 * Checks the chorus, vibrato and flanger through their modulators' state more than through the
 * sound. Tests set mode, depth and rate on a prepared effect, run a signal in small blocks and
 * read a modulator's delay after each block, which traces the LFO's sweep. Others compare rates,
 * mix and feedback directly after the setters. The first half second of a sweep is left out so
 * that smoothing has settled.
 */
#include "DSP/EffectTestSupport.h"
#include "DSP/Modulation/VerodModulation.h"

#include <gtest/gtest.h>

using namespace EffectTestSupport;

namespace
{
juce::AudioPlayHead::PositionInfo playingAt (juce::int64 samplePosition, double bpm = 120.0)
{
    juce::AudioPlayHead::PositionInfo position;
    position.setBpm (bpm);
    position.setIsPlaying (true);
    position.setTimeInSamples (samplePosition);
    return position;
}

struct Sweep
{
    // Starts inside out, so the first recorded delay replaces both ends. A negative width means
    // nothing was recorded.
    float minimum = 1.0e9f, maximum = -1.0e9f;
    float width() const { return maximum - minimum; }
};

// Runs the effect on a sine in sub-blocks, giving every sub-block the same host position, as the
// processor does; records the range of a modulator's delay after the first half second.
Sweep sweepOf (VerodModulation& effect, const PitchModulator& modulator, std::optional<juce::int64> hostPosition,
               float amplitude = 0.5f, int subBlock = 720)
{
    Sweep sweep;
    // Two seconds at 48000 Hz. The default sub-block of 720 samples is 15 ms, and the delay is
    // read once after each.
    const int total = 96000;
    auto signal = sine (220.0, 48000.0, total, 2, amplitude);
    for (int start = 0; start < total; start += subBlock)
    {
        if (hostPosition)
            effect.setPlayhead (playingAt (*hostPosition));
        float* channels[2] = { signal.getWritePointer (0, start), signal.getWritePointer (1, start) };
        effect.process (channels, 2, std::min (subBlock, total - start));
        // With 720-sample steps the first reading kept is from the block starting at 24480.
        if (start > 24000)
        {
            sweep.minimum = std::min (sweep.minimum, modulator.getDelayMs());
            sweep.maximum = std::max (sweep.maximum, modulator.getDelayMs());
        }
    }
    return sweep;
}
} // namespace

TEST (VerodModulation, RatesFromThePercentageOrTheTempo)
{
    struct Case
    {
        const char* label;
        float ratePercent;
        bool synced;
        int syncValue;
        double expectedHz;
    };
    // The percentage is a share of the chorus's 2 Hz, with a floor of 0.5 Hz. Synced, one cycle
    // lasts one note: a quarter at 120 BPM takes 0.5 s and gives 2 Hz, while four bars take 8 s,
    // or 0.125 Hz, and are raised to the floor.
    const Case cases[] {
        { "rate 0 % floors at 0.5 Hz", 0.0f, false, VerodDelay::Quarter, 0.5 },
        { "chorus at 100 %", 100.0f, false, VerodDelay::Quarter, 2.0 },
        { "chorus at 50 %", 50.0f, false, VerodDelay::Quarter, 1.0 },
        { "synced quarter at 120 BPM", 20.0f, true, VerodDelay::Quarter, 2.0 },
        { "synced four bars floors at 0.5 Hz", 20.0f, true, VerodDelay::FourBars, 0.5 },
    };
    for (const auto& c : cases)
    {
        VerodModulation effect;
        effect.prepare (spec());
        effect.setPlayhead (playingAt (0));
        effect.setSyncValue (c.syncValue);
        effect.setIsSynced (c.synced);
        // Comes last on purpose for the synced cases: a new percentage must not displace the rate
        // taken from the tempo.
        effect.setRatePct (c.ratePercent);
        EXPECT_NEAR (effect.m_chorusLeft.getRateHz(), c.expectedHz, 1e-6) << c.label;
    }
}

TEST (VerodModulation, ModeSetsTheMixAndTheFeedbackScales)
{
    VerodModulation effect;
    effect.prepare (spec());
    // Set once, ahead of the mode changes. Modes 0 and 2 halve it to 50, and mode 1 must come back
    // to 100, so each switch has to start from the mix that was asked for and not from the last
    // halved value.
    effect.setMix (100.0);
    for (const auto& [mode, expectedMix] : { std::pair { 0, 50.0 }, std::pair { 1, 100.0 }, std::pair { 2, 50.0 } })
    {
        effect.setMode (mode);
        EXPECT_EQ (effect.getMix(), expectedMix) << "mode " << mode;
        EXPECT_EQ (effect.m_chorusLeft.isPowered(), mode == 0);
        EXPECT_EQ (effect.m_vibrato.isPowered(), mode == 1);
        EXPECT_EQ (effect.m_flanger.isPowered(), mode == 2);
    }

    effect.setFeedbackPct (100.0f);
    // Full feedback is scaled to 0.8 for chorus and flanger and 0.5 for vibrato. Mode 2 is active
    // here, so the setter must reach the modulators that are switched off as well.
    EXPECT_FLOAT_EQ (effect.m_chorusRight.m_feedback, 0.8f);
    EXPECT_FLOAT_EQ (effect.m_flanger.m_feedback, 0.8f);
    EXPECT_FLOAT_EQ (effect.m_vibrato.m_feedback, 0.5f);

    effect.setShape (3);
    // The two fields may differ: straight after the setter m_shapeChoice holds 3 while m_shape
    // still reads 0.
    EXPECT_EQ (effect.m_vibrato.m_shapeChoice, 3);
    EXPECT_EQ (effect.m_vibrato.m_shape, 0);
}

TEST (VerodModulation, VibratoSweepNarrowsWithTheRate)
{
    VerodModulation effect;
    effect.prepare (spec());
    effect.setMode (VerodModulation::vibrato);
    effect.setDepthPct (100.0f);
    effect.setRatePct (100.0f); // 10 Hz
    // Silence, so the transient detector leaves the sweep alone.
    const auto sweep = sweepOf (effect, effect.m_vibrato, std::nullopt, 0.0f);
    // 25 ms / 10 Hz = 2.5 ms, a little narrowed by the 20 Hz smoothing of the delay.
    EXPECT_GT (sweep.width(), 2.2f);
    // At 10 Hz a cycle is 4800 samples, so readings 720 apart step through it by 0.15 of a cycle
    // and cover 20 different phases over the run. That is dense enough to come close to both ends
    // of the sweep.
    EXPECT_LT (sweep.width(), 2.55f);
    EXPECT_GE (sweep.minimum, -0.05f);
}

TEST (VerodModulation, LfoRunsWhileTheHostPositionStandsStill)
{
    struct Case
    {
        const char* label;
        std::optional<juce::int64> hostPosition;
    };
    // The stand-alone transport reports playing with its position parked at 0; a host gives the
    // same position to every 15 ms sub-block of its block.
    for (const auto& c : { Case { "no host position", std::nullopt }, Case { "playing, parked at 0", juce::int64 { 0 } },
                           Case { "playing, parked at 96000", juce::int64 { 96000 } } })
    {
        VerodModulation effect;
        effect.prepare (spec());
        effect.setMode (VerodModulation::chorus);
        effect.setDepthPct (100.0f);
        effect.setRatePct (100.0f); // 2 Hz
        // The sweep should be about 3 + 8 / 2 = 7 ms wide. An LFO that took its phase from the
        // host position would be put back to the same point in each sub-block and barely move, so
        // even the loose limit of 3 ms tells them apart.
        const auto sweep = sweepOf (effect, effect.m_chorusLeft, c.hostPosition);
        // 3 ms plus (11 - 3) / 2 Hz of sweep.
        EXPECT_GT (sweep.width(), 3.0f) << c.label;
    }
}

TEST (VerodModulation, ChorusVoicesRunHalfACycleApart)
{
    VerodModulation effect;
    effect.prepare (spec());
    effect.setMode (VerodModulation::chorus);
    effect.setDepthPct (100.0f);
    effect.setRatePct (50.0f); // 1 Hz
    double sumOfDelays = 0.0, minSum = 1.0e9, maxSum = -1.0e9;
    auto signal = sine (220.0, 48000.0, 96000);
    for (int start = 0; start < 96000; start += 480)
    {
        float* channels[2] = { signal.getWritePointer (0, start), signal.getWritePointer (1, start) };
        effect.process (channels, 2, 480);
        if (start < 24000)
            continue;
        // Half a cycle apart, one voice's delay rises by what the other's falls. In phase, the sum
        // would instead swing by twice a single sweep, which at 1 Hz is 3 + 8 = 11 ms per voice.
        sumOfDelays = static_cast<double> (effect.m_chorusLeft.getDelayMs() + effect.m_chorusRight.getDelayMs());
        minSum = std::min (minSum, sumOfDelays);
        maxSum = std::max (maxSum, sumOfDelays);
    }
    // In antiphase the two sweeps add up to a nearly constant total.
    EXPECT_LT (maxSum - minSum, 1.0);
}

TEST (VerodModulation, LoudOnsetStopsTheVibratoSweep)
{
    VerodModulation effect;
    effect.prepare (spec());
    effect.setMode (VerodModulation::vibrato);
    effect.setDepthPct (100.0f);
    effect.setRatePct (100.0f);
    // Long silence, then a full-scale burst: the fast follower jumps far above the slow one.
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    runBlocks (effect, silence);
    auto burst = sine (220.0, 48000.0, 4800, 2, 1.0f);
    float largest = 0.0f;
    for (int start = 0; start < 4800; start += 48)
    {
        float* channels[2] = { burst.getWritePointer (0, start), burst.getWritePointer (1, start) };
        effect.process (channels, 2, 48);
        // The first 50 ms let the detector react and the smoothed delay fall. The 50 ms that
        // remain are half a cycle at 10 Hz, enough for a sweep still running to rise well past the
        // 0.1 ms limit.
        if (start >= 2400)
            largest = std::max (largest, effect.m_vibrato.getDelayMs());
    }
    EXPECT_LT (largest, 0.1f);
}

TEST (VerodModulation, MonoBlockProcessesOnlyItsChannel)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        VerodModulation effect;
        effect.prepare (spec (48000.0, 1));
        effect.setMode (mode);
        // One channel only, so the effect receives a null pointer in place of a right channel and
        // must not touch it in any of the three modes.
        auto buffer = sine (220.0, 48000.0, 4800, 1);
        runBlocks (effect, buffer);
        EXPECT_TRUE (allFinite (buffer)) << mode;
        // Finite output could still be silence; the input's RMS is about 0.354, so this limit only
        // asks that sound gets through.
        EXPECT_GT (rms (buffer, 0, 2400, 2400), 0.01) << mode;
    }
}
