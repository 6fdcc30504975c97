#include "Core/DataStructure/CircularBuffer.h"

#include "Support/ThreadPageFaults.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace
{
using Verod::Core::DataStructure::CircularBuffer;

// Frame i of channel c holds 100 c + first + i.
juce::AudioBuffer<float> ramp(int numChannels, int numSamples, float first)
{
    juce::AudioBuffer<float> buffer(numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(channel, i, 100.0f * channel + first + i);
    return buffer;
}

TEST(CircularBufferTest, WrapsAcrossTheEndOnBothChannels)
{
    CircularBuffer<float> ring;
    ring.allocate(2, 8);
    juce::AudioBuffer<float> out(2, 5);
    EXPECT_EQ(ring.put(ramp(2, 6, 0.0f), 0, 6), 6);
    ring.get(out, 0, 5);
    EXPECT_EQ(ring.put(ramp(2, 6, 10.0f), 1, 5), 5); // writes 11..15 across the end
    EXPECT_EQ(ring.getNumReadable(), 6);
    juce::AudioBuffer<float> wrapped(2, 6);
    ring.get(wrapped, 0, 6);
    const float expected[] = { 5.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(wrapped.getSample(0, i), expected[i]);
        EXPECT_EQ(wrapped.getSample(1, i), expected[i] + 100.0f);
    }
}

TEST(CircularBufferTest, OverwritingUnreadFramesShrinksTheReadableCount)
{
    CircularBuffer<float> ring;
    ring.allocate(1, 8);
    ring.put(ramp(1, 6, 0.0f), 0, 6);
    EXPECT_EQ(ring.put(ramp(1, 5, 0.0f), 0, 5), 5);
    EXPECT_EQ(ring.getNumReadable(), 3);
}

TEST(CircularBufferTest, RefusesMismatchedShapes)
{
    CircularBuffer<float> ring;
    ring.allocate(2, 8);
    EXPECT_EQ(ring.put(ramp(1, 4, 0.0f), 0, 4), 0);
    EXPECT_EQ(ring.put(ramp(2, 4, 0.0f), 2, 3), 0) << "range past the source";
    EXPECT_EQ(ring.getWriteIndex(), 0);

    ring.put(ramp(2, 4, 1.0f), 0, 4);
    juce::AudioBuffer<float> mono(1, 4);
    ring.get(mono, 0, 4);
    EXPECT_EQ(ring.getReadIndex(), 0) << "a destination of another width reads nothing";
}

TEST(CircularBufferTest, ClearedSourceAndPutZerosWriteZerosAndClearReadAreaZeroesUnread)
{
    CircularBuffer<float> ring;
    ring.allocate(1, 8);
    ring.put(ramp(1, 4, 1.0f), 0, 4);
    juce::AudioBuffer<float> silent(1, 2);
    silent.clear();
    ring.put(silent, 0, 2);
    juce::AudioBuffer<float> out(1, 6);
    ring.get(out, 0, 6);
    EXPECT_EQ(out.getSample(0, 3), 4.0f);
    EXPECT_EQ(out.getSample(0, 4), 0.0f);

    // Zeros written straight, across the end (the ring has read up to frame 6 of 8).
    ring.put(ramp(1, 1, 5.0f), 0, 1);
    ring.putZeros(3);
    juce::AudioBuffer<float> zeros(1, 4);
    zeros.clear();
    zeros.setSample(0, 3, 9.0f);
    ASSERT_EQ(ring.getNumReadable(), 4);
    ring.get(zeros, 0, 4);
    EXPECT_EQ(zeros.getSample(0, 0), 5.0f);
    EXPECT_EQ(zeros.getMagnitude(0, 1, 3), 0.0f);

    ring.put(ramp(1, 3, 7.0f), 0, 3);
    ring.setReadIndex(0);
    ring.setWriteIndex(3);
    ring.clearReadArea();
    juce::AudioBuffer<float> cleared(1, 3);
    ring.get(cleared, 0, 3);
    EXPECT_EQ(cleared.getMagnitude(0, 0, 3), 0.0f);
}

#if defined(__linux__)
using Verod::Testing::threadPageFaults;

// Rings run on the audio thread: all of a new ring's storage is resident once allocated, so
// writing it through never faults a page in there. Emptying it again at the same shape clears
// what was written.
TEST(CircularBufferTest, NewStorageIsResidentAndEmptyingClearsWhatWasWritten)
{
    CircularBuffer<float> ring;
    ring.allocate(2, 1 << 20);
    juce::AudioBuffer<float> block = ramp(2, 4096, 1.0f);
    // The code that writes is run once first, so only the ring's own pages can fault below.
    CircularBuffer<float> small;
    small.allocate(2, 8192);
    small.put(block, 0, 4096);
    const long before = threadPageFaults();
    for (int done = 0; done + 4096 < ring.getCapacity(); done += 4096)
    {
        ring.put(block, 0, 4096);
        ring.setReadIndex(ring.getWriteIndex());
    }
    EXPECT_EQ(threadPageFaults() - before, 0) << "page faults writing a fresh 8 MB ring";

    ring.allocate(2, 1 << 20);
    ring.setWriteIndex(16);
    juce::AudioBuffer<float> out(2, 16);
    ring.get(out, 0, 16);
    EXPECT_EQ(out.getMagnitude(0, 16), 0.0f);
}
#endif
} // namespace
