/*
 * Checks the stereo echo in two ways. The timing tests feed it a tempo and a note length, then
 * read back the target time and the capacity of the delay lines without rendering a sample. The
 * sound tests set the times, prepare the effect, send an impulse or a tone through it and look for
 * the echoes at exact sample positions. Tempo is picked up when a note length is set, so the
 * playhead has to be given first. Times set before prepare must already hold in the first block,
 * since a glide towards them would move the first echo.
 */
#include "DSP/Delay/VerodDelay.h"
#include "DSP/EffectTestSupport.h"

#include <gtest/gtest.h>

using namespace EffectTestSupport;

namespace
{
juce::AudioPlayHead::PositionInfo positionAt (double bpm)
{
    juce::AudioPlayHead::PositionInfo position;
    position.setBpm (bpm);
    position.setIsPlaying (true);
    return position;
}

// The 0.1 threshold passes over weak filter ringing and finds the first strong sample. Pass a
// later start to look for a second echo behind one already found; -1 means nothing above the
// threshold from there on.
int firstPeak (const juce::AudioBuffer<float>& buffer, int channel, int from = 0)
{
    for (int n = from; n < buffer.getNumSamples(); ++n)
        if (std::abs (buffer.getSample (channel, n)) > 0.1f)
            return n;
    return -1;
}

// Lo cut at the bottom and hi cut at the top leave the echoes almost untouched.
void openFilters (VerodDelay& delay)
{
    delay.setLoCut (20.0f);
    delay.setHiCut (20000.0f);
}
} // namespace

TEST (VerodDelay, SyncedNoteLengthsFollowTheTempo)
{
    struct Case
    {
        VerodDelay::SyncValue value;
        double bpm;
        float expectedMs;
    };
    // A quarter lasts 60000 / BPM milliseconds and the others scale from it: at 100 BPM a quarter
    // is 600 ms, so the dotted eighth is 600 * 0.75 = 450 ms, and at 120 BPM the triplet is 500 *
    // 2 / 3 = 333.33 ms.
    const Case cases[] { { VerodDelay::Quarter, 120.0, 500.0f }, { VerodDelay::Bar, 120.0, 2000.0f },
                         { VerodDelay::EighthDotted, 100.0, 450.0f }, { VerodDelay::QuarterTriplet, 120.0, 333.3333f },
                         { VerodDelay::Quarter, 0.0, 500.0f } }; // a host without tempo counts as 120 BPM
    for (const auto& c : cases)
    {
        VerodDelay delay;
        delay.prepare (spec());
        delay.setPlayhead (positionAt (c.bpm));
        delay.setIsSynced (true);
        delay.setSyncVal (c.value, true);
        EXPECT_NEAR (delay.getTargetTimeMs (true), c.expectedMs, 0.01f) << c.value << " at " << c.bpm;
    }
}

TEST (VerodDelay, TempoChangeWaitsForTheNextNoteLength)
{
    VerodDelay delay;
    delay.prepare (spec());
    delay.setIsSynced (true);
    // No playhead has been given yet, so this quarter is worked out at the fallback of 120 BPM,
    // 500 ms.
    delay.setSyncVal (VerodDelay::Quarter, true);
    delay.setPlayhead (positionAt (60.0));
    EXPECT_NEAR (delay.getTargetTimeMs (true), 500.0f, 0.01f);
    // Setting the same note length again has to read the tempo anew, giving 60000 / 60 = 1000 ms.
    // A setter that returned early on an unchanged value would leave the echo at the old tempo.
    delay.setSyncVal (VerodDelay::Quarter, true);
    EXPECT_NEAR (delay.getTargetTimeMs (true), 1000.0f, 0.01f);
}

TEST (VerodDelay, LinesHoldFourBarsAtTheSlowestTempoAndNeverGrowAfterPrepare)
{
    struct Case
    {
        const char* label;
        double bpm;
        float expectedMs;
    };
    // Four bars at 30 BPM is 32 s; a slower tempo plays at the longest the lines hold.
    const Case cases[] = {
        { "120 BPM", 120.0, 8000.0f },
        { "30 BPM", 30.0, 32000.0f },
        { "20 BPM, clamped", 20.0, 32000.0f },
    };
    for (double rate : { 44100.0, 48000.0 })
    {
        VerodDelay delay;
        delay.prepare (spec (rate));
        // Taken once after prepare and compared again after each tempo below: a longer echo must
        // fit the storage already there, because growing it would mean allocating while audio
        // runs. At 48000 Hz, 32 s needs at least 1536000 samples.
        const int capacity = delay.getLineCapacity (true);
        EXPECT_GE (capacity, static_cast<int> (32.0 * rate)) << rate;
        EXPECT_EQ (delay.getLineCapacity (false), capacity) << rate;
        delay.setIsSynced (true);
        for (const auto& c : cases)
        {
            delay.setPlayhead (positionAt (c.bpm));
            // Four bars are 16 quarters, so at 20 BPM they would last 16 * 3000 = 48000 ms and are
            // held at 32000.
            delay.setSyncVal (VerodDelay::FourBars, true);
            EXPECT_NEAR (delay.getTargetTimeMs (true), c.expectedMs, 0.05f) << c.label << " at " << rate;
            EXPECT_EQ (delay.getLineCapacity (true), capacity) << c.label << " at " << rate;
        }
    }
}

TEST (VerodDelay, LinesHoldTheLongestEchoTheyAreSetUpForAtThePreparedRateAndNoMore)
{
    struct Case
    {
        const char* label;
        double longestSeconds;
        double bpm; // 0: millisecond mode
        float timeMs;
        float expectedMs;
    };
    // The clamp follows the configured limit and not a fixed one: with lines set up for 120 BPM,
    // four bars at 60 BPM would take 16 s but stay at 8 s.
    const Case cases[] = {
        { "tempos down to 30 BPM, four bars at 30", VerodDelay::longestEchoAt (30.0), 30.0, 0.0f, 32000.0f },
        { "a clock fixed at 120 BPM, four bars at 120", VerodDelay::longestEchoAt (120.0), 120.0, 0.0f, 8000.0f },
        { "a clock fixed at 120 BPM, four bars at 60, clamped", VerodDelay::longestEchoAt (120.0), 60.0, 0.0f, 8000.0f },
        { "milliseconds only, the longest time", VerodDelay::k_longestTimeSeconds, 0.0, VerodDelay::k_longestTimeMs, 1000.0f },
    };
    for (double rate : { 44100.0, 96000.0 })
        for (const auto& c : cases)
        {
            VerodDelay delay;
            // A line prepared longer first must come down to the new setting.
            delay.prepare (spec (rate));
            delay.setLongestEchoSeconds (c.longestSeconds);
            delay.prepare (spec (rate));
            // Rounded up so that a fraction of a sample still gets its place: 8 s at 44100 Hz is
            // 352800 samples, and a capacity from 352800 to 352802 passes. The upper bound is what
            // catches a line that kept its earlier, longer size.
            const int needed = static_cast<int> (std::ceil (c.longestSeconds * rate));
            for (bool isLeft : { true, false })
            {
                EXPECT_GE (delay.getLineCapacity (isLeft), needed) << c.label << " at " << rate;
                EXPECT_LE (delay.getLineCapacity (isLeft), needed + 2) << c.label << " at " << rate;
            }
            delay.setIsSynced (c.bpm > 0.0);
            if (c.bpm > 0.0)
            {
                delay.setPlayhead (positionAt (c.bpm));
                delay.setSyncVal (VerodDelay::FourBars, true);
            }
            else
            {
                delay.setLTime (c.timeMs);
            }
            EXPECT_NEAR (delay.getTargetTimeMs (true), c.expectedMs, 0.05f) << c.label << " at " << rate;
        }
}

TEST (VerodDelay, StereoEchoesEachSideAtItsTime)
{
    VerodDelay delay;
    delay.setLTime (10.0f);
    delay.setRTime (20.0f);
    openFilters (delay);
    delay.prepare (spec (48000.0));

    auto buffer = impulse (4800);
    runBlocks (delay, buffer);
    // 10 ms at 48000 Hz is 480 samples and 20 ms is 960. The search starts at sample 0, where the
    // impulse went in, so this also requires that the dry input does not come through.
    EXPECT_EQ (firstPeak (buffer, 0), 480);
    EXPECT_EQ (firstPeak (buffer, 1), 960);
    // Starting 24 samples behind the echo skips its own filtered tail, so a hit here would be a
    // real second echo.
    EXPECT_EQ (firstPeak (buffer, 0, 480 + 24), -1) << "feedback 0: one echo only";
}

TEST (VerodDelay, ResetSilencesWhatWasWrittenBeforeAndEchoesWhatComesAfter)
{
    // Impulse at 0, reset at 240 (before its echo at 480), a new impulse at 1000.
    for (bool withFeedback : { false, true })
    {
        VerodDelay delay;
        delay.setLTime (10.0f);
        delay.setRTime (20.0f);
        delay.setFeedback (withFeedback ? 60.0f : 0.0f);
        openFilters (delay);
        delay.prepare (spec (48000.0));

        auto buffer = impulse (4800);
        buffer.setSample (0, 1000, 1.0f);
        buffer.setSample (1, 1000, 1.0f);
        float* first[2] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
        // Only the first 240 samples go in, which leaves the first impulse inside the lines with
        // its echo still to come when reset is called.
        delay.process (first, 2, 240);
        delay.reset();
        float* rest[2] = { buffer.getWritePointer (0, 240), buffer.getWritePointer (1, 240) };
        delay.process (rest, 2, 4800 - 240);

        // An echo that survived the reset would show up at 480 on the left or 960 on the right.
        // The second impulse must land at 1000 + 480 and 1000 + 960, so reset clears the sound but
        // keeps the delay times. With feedback on, the repeats come later and do not change the
        // first peak.
        EXPECT_EQ (firstPeak (buffer, 0, 1), 1480) << "feedback " << withFeedback;
        EXPECT_EQ (firstPeak (buffer, 1, 1), 1960) << "feedback " << withFeedback;
    }
}

TEST (VerodDelay, PingPongEchoesLeftThenRight)
{
    VerodDelay delay;
    delay.setMode (1);
    delay.setFeedback (0.0f);
    delay.setLTime (10.0f);
    delay.setRTime (15.0f);
    openFilters (delay);
    delay.prepare (spec (48000.0));

    auto buffer = impulse (9600);
    buffer.clear (1, 0, 9600); // input on the left only
    runBlocks (delay, buffer);
    EXPECT_EQ (firstPeak (buffer, 0), 480);
    // The right side is fed by the left echo, so the times add up: 480 samples for 10 ms plus 720
    // for 15 ms puts it at 1200.
    EXPECT_EQ (firstPeak (buffer, 1), 480 + 720);
    EXPECT_EQ (firstPeak (buffer, 0, 480 + 24), -1);
    EXPECT_EQ (firstPeak (buffer, 1, 1200 + 24), -1);
}

TEST (VerodDelay, DuckingLowersEchoesWhileTheInputIsLoud)
{
    struct Case
    {
        float duckPercent;
        bool expectDucked;
    };
    for (const auto& c : { Case { 0.0f, false }, Case { 100.0f, true } })
    {
        VerodDelay delay;
        delay.setLTime (5.0f);
        delay.setRTime (5.0f);
        delay.setFeedback (50.0f);
        openFilters (delay);
        delay.setDuckPct (c.duckPercent);
        delay.prepare (spec (48000.0));
        // A steady tone at -12 dBFS: the echoes are loud while it plays.
        auto buffer = sine (440.0, 48000.0, 24000, 2, 0.25f);
        runBlocks (delay, buffer);
        // Measured over the second half, once the echoes have built up and the ducking has
        // settled. The tone itself has an RMS of 0.25 / sqrt (2), about 0.177, so the limits sit
        // clearly on either side: above 0.12 is close to full level, below 0.05 is at least 11 dB
        // down.
        const double level = rms (buffer, 0, 12000, 12000);
        if (c.expectDucked)
            EXPECT_LT (level, 0.05) << c.duckPercent;
        else
            EXPECT_GT (level, 0.12) << c.duckPercent;
    }
}

TEST (VerodDelay, MonoBlockUsesItsOnlyChannel)
{
    VerodDelay delay;
    // Both sides get the same time, so the expected 480 does not depend on which side's setting a
    // mono block follows.
    delay.setLTime (10.0f);
    delay.setRTime (10.0f);
    openFilters (delay);
    delay.prepare (spec (48000.0, 1));
    auto buffer = impulse (2048, 1);
    runBlocks (delay, buffer);
    EXPECT_EQ (firstPeak (buffer, 0), 480);
}
