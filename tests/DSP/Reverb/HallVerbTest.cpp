/*
 * Tests the hall reverb on its own, without the wrapper that adds pre-delay and ducking. Some
 * tests read the size factor, delays and feedback gain after a run; the others judge the rendered
 * samples. The order of setSize and prepare matters throughout: a size set before prepare applies
 * at once, while one set afterwards starts a glide. The last test renders the same input with each
 * kind of steps and compares the results bit by bit.
 */
#include "DSP/EffectTestSupport.h"
#include "DSP/Reverb/HallVerb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace EffectTestSupport;

// The factor is 0.2 x 25^(size / 100), so 50 % gives 1 and 80 % gives 2.6265. Every expected delay
// is its value at 50 % times that factor: 73.7 ms x 2.6265 = 193.6 ms.
TEST (HallVerb, SizeScalesEveryDelayAndLengthSetsTheFeedback)
{
    struct Case
    {
        double size, expectedFactor, expectedLongestMs, expectedFirstAllPassMs;
    };
    for (const auto& c : { Case { 80.0, 2.6265, 193.6, 13.3 * 2.6265 }, Case { 0.0, 0.2, 73.7 * 0.2, 2.66 },
                           Case { 50.0, 1.0, 73.7, 13.3 } })
    {
        Rorav::HallVerb<2, 4, 2> hall;
        hall.setSize (c.size); // no ramp before prepare: the size jumps
        hall.setLength (100.0);
        hall.prepare (spec());
        auto buffer = noise (64);
        runBlocks (hall, buffer);
        EXPECT_NEAR (hall.getSizeFactor(), c.expectedFactor, 1e-4) << c.size;
        EXPECT_NEAR (hall.getDelayLineMs (7), c.expectedLongestMs, 0.05) << c.size;
        EXPECT_NEAR (hall.getAllPassDelayMs (0), c.expectedFirstAllPassMs, 0.01) << c.size;
        // A length of 100 % means 60 dB in 6500 ms, and the loop counts as 200 ms at factor 1. At
        // size 50 the gain is 0.001^(200 / 6500), about 0.81; a larger room needs a lower gain for
        // the same decay time.
        EXPECT_NEAR (hall.getFeedbackGain(), std::pow (0.001, 200.0 * c.expectedFactor / 6500.0), 1e-4) << c.size;
    }
}

TEST (HallVerb, SizeChangeGlidesThenStopsRecomputing)
{
    Rorav::HallVerb<2, 4, 2> hall;
    hall.setLength (50.0);
    hall.prepare (spec (48000.0));
    hall.setSize (80.0);
    auto buffer = noise (1200); // 25 ms: half way through the 50 ms glide
    runBlocks (hall, buffer);
    // The bounds only show that the factor is still short of its target; they do not pin the shape
    // of the glide.
    EXPECT_GT (hall.getSizeFactor(), 0.2f);
    EXPECT_LT (hall.getSizeFactor(), 2.6f);
    auto more = noise (48000);
    runBlocks (hall, more);
    EXPECT_NEAR (hall.getSizeFactor(), 2.6265f, 1e-3f);
    // Once the glide has arrived, the delays and gains must no longer be marked for recomputing.
    EXPECT_FALSE (hall.isRecomputePending());
}

TEST (HallVerb, LengthZeroLeavesOnlyTheEarlyPaths)
{
    Rorav::HallVerb<2, 4, 2> hall;
    hall.setSize (50.0);
    hall.setLength (0.0);
    hall.prepare (spec (48000.0));
    auto buffer = impulse (144000);
    runBlocks (hall, buffer);
    EXPECT_EQ (hall.getFeedbackGain(), 0.0);
    // Nothing recirculates between the stages: only the all-passes ring, and they die out.
    EXPECT_GT (buffer.getMagnitude (0, 24000), 0.01f);
    // From two seconds on, the ringing must be below -100 dB relative to full scale.
    EXPECT_LT (buffer.getMagnitude (96000, 48000), 1e-5f);
}

TEST (HallVerb, OversizedRoomStaysInsideItsBuffers)
{
    Rorav::HallVerb<2, 4, 2> hall;
    // The factor at 100 % is 5, and 5 x 73.7 ms = 368.5 ms. The deep detune moves the read
    // positions further still.
    hall.setSize (100.0); // longest line 368 ms against a 250 ms capacity
    hall.setLength (100.0);
    hall.setDetuneDepth (20.0);
    hall.prepare (spec (44100.0));
    auto buffer = noise (44100);
    runBlocks (hall, buffer);
    EXPECT_TRUE (allFinite (buffer));
}

// The portable steps (line by line) and the steps four and eight lines at a time give the same
// samples, bit for bit, over the settings that reach each branch: taps swept under one sample, a
// room larger than the lines, a size glide, no feedback, and blocks cut at odd places.
TEST (HallVerb, EveryKindOfStepsRendersTheSameSamples)
{
    using Steps = Rorav::HallVerb<2, 4, 2>::Steps;
    struct Case
    {
        const char* name;
        double size, length, detuneMs, detuneHz, glideTo;
    };
    for (const auto& c : { Case { "plain", 50.0, 60.0, 2.5, 0.25, 50.0 }, Case { "taps under a sample", 0.0, 60.0, 4.0, 3.0, 10.0 },
                           Case { "oversized room", 100.0, 100.0, 20.0, 1.0, 100.0 }, Case { "gliding, no feedback", 20.0, 0.0, 1.0, 0.5, 90.0 } })
    {
        SCOPED_TRACE (c.name);
        auto render = [&c] (Steps steps)
        {
            Rorav::HallVerb<2, 4, 2> hall;
            hall.setSize (c.size);
            hall.setLength (c.length);
            hall.setDetuneDepth (c.detuneMs);
            hall.setDetuneSpeed (c.detuneHz);
            hall.setDampHi (7000.0);
            hall.setDampLo (80.0);
            hall.setSteps (steps);
            hall.prepare (spec (48000.0));
            // Set after prepare, so it glides from c.size. In the cases where both sizes are equal
            // the room stays still.
            hall.setSize (c.glideTo);
            auto buffer = noise (24000, 2, 0.5f, 7);
            for (int start = 0, k = 0; start < buffer.getNumSamples(); ++k)
            {
                // Blocks alternate between 333 and 64 samples, and the last takes the 180 left
                // over. As 333 is odd, block borders fall at varying places relative to groups of
                // samples.
                const int count = std::min (k % 2 == 0 ? 333 : 64, buffer.getNumSamples() - start);
                float* channels[2] { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
                hall.process (channels, 2, count);
                start += count;
            }
            // The steps are read back because a request may not be granted; the caller needs to
            // know which ones really ran.
            return std::make_pair (buffer, hall.getSteps());
        };
        const auto [portable, portableSteps] = render (Steps::portable);
        ASSERT_EQ (portableSteps, Steps::portable);
        // The comparison below works on bits, so two renders with the same NaN would match. This
        // check and the level check after it make sure the reference is real sound.
        ASSERT_TRUE (allFinite (portable));
        EXPECT_GT (portable.getMagnitude (0, portable.getNumSamples()), 0.01f);
        for (const auto steps : { Steps::fourAtATime, Steps::wide })
        {
            const auto [other, taken] = render (steps);
            if (taken != steps)
                continue; // this machine lacks them
            int differing = 0;
            // memcmp is stricter than ==: it tells 0.0 from -0.0.
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < other.getNumSamples(); ++n)
                    differing += std::memcmp (other.getReadPointer (ch) + n, portable.getReadPointer (ch) + n, sizeof (float)) != 0;
            EXPECT_EQ (differing, 0) << static_cast<int> (steps);
        }
    }
}
