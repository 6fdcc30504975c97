#include "DSP/Blocks/SweptDelayLine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
// Two lines on two channels of noise fed back into them: one read a sample at a time through
// popSample and pushSample, the other a run at a time through computeTaps and processFeedback.
// Runs of every length up to the largest meet the vector part and the rest. Stops at the first
// sample whose bits differ.
void expectRunsMatchSingleSamples (const char* label, float (*delayAt) (int))
{
    constexpr int capacity = 37;
    constexpr float feedback = 0.7f;
    SweptDelayLine single (capacity), runs (capacity);
    for (auto* line : { &single, &runs })
        line->prepare ({ 48000.0, 64, 2 });

    juce::Random random (5);
    int n = 0;
    for (int count = 1; n < 1500; count = count % SweptDelayLine::k_maxRun + 1)
    {
        float delays[SweptDelayLine::k_maxRun];
        float input[2][SweptDelayLine::k_maxRun];
        for (int i = 0; i < count; ++i)
        {
            delays[i] = delayAt (n + i);
            for (auto& channel : input)
                channel[i] = random.nextFloat() * 2.0f - 1.0f;
        }

        // One sample of every channel after the other, as a one-sample-at-a-time owner reads.
        float expected[2][SweptDelayLine::k_maxRun];
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 2; ++c)
            {
                const float fed = single.popSample (c, delays[i], false);
                single.pushSample (c, input[c][i] + fed * feedback);
                expected[c][i] = single.popSample (c, delays[i], true);
            }

        SweptDelayLine::Taps taps;
        runs.computeTaps (delays, count, taps);
        for (int c = 0; c < 2; ++c)
        {
            float output[SweptDelayLine::k_maxRun];
            std::copy (input[c], input[c] + count, output);
            runs.processFeedback (c, output, taps, feedback);
            for (int i = 0; i < count; ++i)
                ASSERT_EQ (std::bit_cast<std::uint32_t> (output[i]), std::bit_cast<std::uint32_t> (expected[c][i]))
                    << label << " at sample " << n + i << " channel " << c << ": " << output[i] << " vs " << expected[c][i];
        }
        n += count;
    }
}
} // namespace

TEST (SweptDelayLine, RunsOfTapsRenderWhatSingleSamplesRender)
{
    struct Case
    {
        const char* label;
        float (*delayAt) (int);
    };
    const Case cases[] {
        // The output read sees the sample just written.
        { "no delay", [] (int) { return 0.0f; } },
        { "under one sample", [] (int n) { return 0.5f + 0.45f * std::sin (0.01f * static_cast<float> (n)); } },
        { "sweeping", [] (int n) { return 12.0f + 10.0f * std::sin (0.013f * static_cast<float> (n)); } },
        // Whole delays near the capacity wrap the interpolator onto the slot just written.
        { "at and beyond the capacity", [] (int n) { return 33.0f + static_cast<float> (n % 9) * 0.75f; } },
        // NaN and negative delays keep the one before, also from one run into the next.
        { "invalid delays in between", [] (int n) { return n % 7 == 3 ? std::numeric_limits<float>::quiet_NaN() : (n % 11 == 5 ? -2.0f : 3.0f + static_cast<float> (n % 5) * 1.3f); } },
    };
    for (const auto& c : cases)
        expectRunsMatchSingleSamples (c.label, c.delayAt);
}
