#include "DSP/Blocks/RingDelayLine.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace
{
// Runs both lines on two channels of noise fed back into them, the delay changing as the table
// says, and stops at the first sample whose bits differ.
template <typename Interpolation, typename Pop>
void expectSameAsFramework (const char* label, float (*delayAt) (int), Pop pop)
{
    constexpr int capacity = 37;
    RingDelayLine line (capacity);
    line.prepare (2);
    juce::dsp::DelayLine<float, Interpolation> reference (capacity);
    reference.prepare ({ 48000.0, 64, 2 });
    ASSERT_EQ (line.getMaximumDelayInSamples(), reference.getMaximumDelayInSamples()) << label;

    juce::Random random (11);
    for (int n = 0; n < 1500; ++n)
    {
        const float delay = delayAt (n);
        line.setDelay (delay);
        reference.setDelay (juce::jlimit (0.0f, static_cast<float> (capacity), delay));
        ASSERT_EQ (line.getDelay(), reference.getDelay()) << label << " at sample " << n;
        for (int c = 0; c < 2; ++c)
        {
            const float x = random.nextFloat() * 2.0f - 1.0f;
            reference.pushSample (c, x);
            line.pushSample (c, x);
            const float expected = reference.popSample (c);
            const float actual = pop (line, c);
            ASSERT_EQ (std::bit_cast<std::uint32_t> (actual), std::bit_cast<std::uint32_t> (expected))
                << label << " at sample " << n << ", channel " << c;
        }
    }
}

struct DelayCase
{
    const char* label;
    float (*delayAt) (int);
};

const DelayCase k_delays[] = {
    { "no delay", [] (int) { return 0.0f; } },
    { "whole samples", [] (int) { return 9.0f; } },
    { "a fraction", [] (int) { return 5.3f; } },
    { "the whole capacity", [] (int) { return 37.0f; } },
    { "a sweep across the capacity", [] (int n) { return static_cast<float> (n % 300) * 0.13f; } },
    { "a jump back and forth", [] (int n) { return (n / 4) % 2 == 0 ? 2.75f : 30.5f; } },
};
} // namespace

// The reverb's pre-delay and the saturation's comb were rendered through the framework's lines
// when their fingerprints were taken, so these must agree with them bit for bit.
TEST (RingDelayLine, ReadsWhatTheFrameworkLinesRead)
{
    for (const auto& c : k_delays)
    {
        expectSameAsFramework<juce::dsp::DelayLineInterpolationTypes::None> (c.label, c.delayAt,
                                                                             [] (RingDelayLine& line, int channel) { return line.popWhole (channel); });
        expectSameAsFramework<juce::dsp::DelayLineInterpolationTypes::Linear> (c.label, c.delayAt,
                                                                               [] (RingDelayLine& line, int channel) { return line.popLinear (channel); });
    }
}
