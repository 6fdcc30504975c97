#include "DSP/Blocks/ThiranDelayLine.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include <malloc.h>

// The line must render what the framework's Thiran line renders for one channel, bit for bit,
// whatever the delay does: the echo effect's fingerprints were taken through the framework's.
TEST (ThiranDelayLine, RendersWhatTheFrameworkLineRenders)
{
    constexpr int capacity = 61;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* label;
        std::function<float (int)> delayAt;
    };
    const Case cases[] = {
        { "whole samples", [] (int) { return 7.0f; } },
        { "a fraction above the all-pass's threshold", [] (int) { return 2.8f; } },
        { "a fraction below it", [] (int) { return 2.3f; } },
        { "under one sample", [] (int) { return 0.4f; } },
        { "longer than the line holds", [] (int) { return 500.0f; } },
        { "a sweep across the whole line", [] (int n) { return static_cast<float> (n % 400) * 0.17f; } },
        { "a jump back and forth", [] (int n) { return (n / 3) % 2 == 0 ? 3.25f : 11.5f; } },
        { "NaN and negative delays keep the last one", [] (int n) { return n % 5 == 0 ? 4.7f : (n % 5 == 1 ? nan : -1.0f); } },
    };

    for (const auto& c : cases)
    {
        ThiranDelayLine line (capacity);
        line.prepare();
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran> reference (capacity);
        reference.prepare ({ 48000.0, 64, 1 });
        ASSERT_EQ (line.getMaximumDelayInSamples(), reference.getMaximumDelayInSamples()) << c.label;

        juce::Random random (7);
        for (int n = 0; n < 2000; ++n)
        {
            const float x = random.nextFloat() * 2.0f - 1.0f;
            const float delay = c.delayAt (n);
            const float expected = reference.popSample (0, delay);
            const float actual = line.popSample (delay);
            // Bit patterns, so a sign of zero or a NaN that differs fails too.
            ASSERT_EQ (std::bit_cast<std::uint32_t> (actual), std::bit_cast<std::uint32_t> (expected)) << c.label << " at sample " << n;
            reference.pushSample (0, x + 0.5f * expected);
            line.pushSample (x + 0.5f * actual);
        }
    }
}

// Lines are prepared again at another length when the rate or the longest echo changes; the
// shorter line must not keep the storage of the longest it ever had.
TEST (ThiranDelayLine, AShorterLineGivesItsStorageBack)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator does not report its heap through mallinfo2";
#endif
    auto heapInUse = [] { const auto info = mallinfo2(); return info.uordblks + info.hblkhd; };
    constexpr int longCapacity = 4 * 1024 * 1024;
    constexpr int shortCapacity = 48000;
    const auto before = heapInUse();
    ThiranDelayLine line (longCapacity);
    line.prepare();
    EXPECT_GE (heapInUse() - before, sizeof (float) * longCapacity);
    line.setMaximumDelayInSamples (shortCapacity);
    line.prepare();
    EXPECT_EQ (line.getMaximumDelayInSamples(), shortCapacity);
    EXPECT_LT (heapInUse() - before, sizeof (float) * (shortCapacity + 1024));
}
