/*
 * Checks which frames a play head reads, with what gain, and when it wraps, turns or ends. The
 * tests build a head over a trimmed region, read it through a shared helper against a synthetic
 * input, and advance it with moveIndex. Reading takes the head by const reference, so consecutive
 * reads start at the same place until the test moves it. Two constant inputs serve most cases: one
 * makes output values reveal frame numbers, the other reveals gains.
 */
#include "Core/Sample/SamplePlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
using Verod::Core::Sample::SamplePlayHead;

// The second channel is the negated first, so a read that mixed up or skipped a channel would show
// in the helper's comparison.
juce::AudioBuffer<float> makeInput(int length, const std::function<float(int)>& value)
{
    juce::AudioBuffer<float> input(2, length);
    for (int f = 0; f < length; ++f)
    {
        input.setSample(0, f, value(f));
        input.setSample(1, f, -value(f));
    }
    return input;
}

// Frame f holds f, so a read shows which frames it took and with which gain.
const juce::AudioBuffer<float> k_frameNumbers = makeInput(1000, [](int f) { return static_cast<float>(f); });
// With every frame at 1, the output is the gain itself.
const juce::AudioBuffer<float> k_ones = makeInput(1000, [](int) { return 1.0f; });

// The output buffer is passed in without a size, so readSamples has to give it the input's two
// channels and the requested length. Returns a copy of the first channel.
std::vector<float> read(const SamplePlayHead& head, const juce::AudioBuffer<float>& input, int numSamples)
{
    juce::AudioBuffer<float> output;
    head.readSamples(output, input, numSamples);
    EXPECT_EQ(output.getNumChannels(), 2);
    EXPECT_EQ(output.getNumSamples(), numSamples);
    for (int i = 0; i < numSamples; ++i)
        EXPECT_EQ(output.getSample(1, i), -output.getSample(0, i)) << "channels differ at " << i;
    return { output.getReadPointer(0), output.getReadPointer(0) + numSamples };
}

TEST(SamplePlayHeadTest, OneShotForwardFadesBothEdgesAndEnds)
{
    SamplePlayHead head(1000, 100, 200, true, false, false);
    head.setFadeLengthInSamples(10);
    const auto gains = read(head, k_ones, 100);
    EXPECT_FLOAT_EQ(gains[0], 0.0f);
    // Five frames into a ten-frame fade: 5 / 10. At the other edge, frame 95 has 5 of 100 left,
    // again 0.5.
    EXPECT_FLOAT_EQ(gains[5], 0.5f);
    for (int i = 10; i < 90; ++i)
        EXPECT_FLOAT_EQ(gains[static_cast<size_t>(i)], 1.0f) << i;
    EXPECT_FLOAT_EQ(gains[95], 0.5f);

    const auto frames = read(head, k_frameNumbers, 3);
    EXPECT_NEAR(frames[1], 101.0f * 0.1f, 1e-4f);
    EXPECT_NEAR(frames[2], 102.0f * 0.2f, 1e-4f);
    // Leaves 39.5 frames, reported as 40; the next move of 39.5 then lands exactly on the end.
    head.moveIndex(60.5);
    EXPECT_EQ(head.getRemainingSamples(), 40) << "fractions round up";
    head.moveIndex(39.5);
    EXPECT_TRUE(head.isEnd());
    EXPECT_EQ(head.getRemainingSamples(), 0);
}

TEST(SamplePlayHeadTest, OneShotBackwardReadsDownFromTheEnd)
{
    SamplePlayHead head(1000, 100, 200, false, false, false);
    head.setFadeLengthInSamples(10);
    const auto frames = read(head, k_frameNumbers, 100);
    // Gain belongs to the frame, not to the output order: frame 199 is one short of the end at
    // 200, so it gets 1 / 10 here, just as it would when read forwards.
    EXPECT_NEAR(frames[0], 199.0f * 0.1f, 1e-4f);
    EXPECT_FLOAT_EQ(frames[50], 149.0f);
    EXPECT_FLOAT_EQ(frames[99], 0.0f) << "frame 100 fades to silence";
    head.moveIndex(100);
    EXPECT_TRUE(head.isEnd());
}

TEST(SamplePlayHeadTest, LoopSeamCrossesIntoThePreRoll)
{
    SamplePlayHead head(1000, 100, 200, true, true, false);
    head.setFadeLengthInSamples(10);
    const auto first = read(head, k_frameNumbers, 100);
    EXPECT_FLOAT_EQ(first[0], 0.0f) << "first pass fades in";
    EXPECT_FLOAT_EQ(first[5], 105.0f * 0.5f);
    EXPECT_FLOAT_EQ(first[50], 150.0f);
    for (int k = 0; k < 10; ++k)
    {
        const float f = 190.0f + k;
        // The last ten frames blend with the ten before the loop start, 100 frames earlier. For k
        // = 5 that is 195 * 0.5 + 95 * 0.5 = 145. The blend runs up to frame 99, so frame 100
        // follows on after the wrap.
        EXPECT_NEAR(first[static_cast<size_t>(90 + k)], f * (1.0f - k / 10.0f) + (f - 100.0f) * (k / 10.0f), 1e-3f)
            << "seam frame " << k;
    }

    head.moveIndex(50.0);
    // Starts 50 frames in and asks for 100, so a single read has to cross the wrap halfway.
    const auto wrapped = read(head, k_frameNumbers, 100);
    EXPECT_FLOAT_EQ(wrapped[0], 150.0f);
    EXPECT_NEAR(wrapped[45], 195.0f * 0.5f + 95.0f * 0.5f, 1e-3f);
    EXPECT_FLOAT_EQ(wrapped[50], 100.0f) << "no fade-in after the first pass";
    EXPECT_FLOAT_EQ(wrapped[99], 149.0f);
}

TEST(SamplePlayHeadTest, LoopWithoutPreRollOnlyFadesOut)
{
    SamplePlayHead head(1000, 0, 100, true, true, false);
    head.setFadeLengthInSamples(10);
    head.moveIndex(50.0);
    const auto frames = read(head, k_frameNumbers, 50);
    // The region starts at frame 0, so there is nothing earlier to blend in: frame 95 at half
    // gain, 47.5.
    EXPECT_FLOAT_EQ(frames[45], 95.0f * 0.5f);
}

TEST(SamplePlayHeadTest, LoopNeverRunsDry)
{
    SamplePlayHead head(1000, 100, 200, true, true, false);
    for (int pass = 1; pass <= 3; ++pass)
    {
        head.moveIndex(60.0);
        // 60 + 40 lands exactly on the loop's end, where the head must already report a full new
        // pass rather than 0 frames left.
        head.moveIndex(40.0);
        EXPECT_EQ(head.getRemainingSamples(), 100);
        EXPECT_FALSE(head.isEnd());
        EXPECT_EQ(head.getRepeats(), pass);
    }
}

TEST(SamplePlayHeadTest, OneShotPendulumTurnsOnceThenEnds)
{
    SamplePlayHead head(1000, 100, 200, true, false, true);
    head.moveIndex(100.0);
    EXPECT_FALSE(head.isEnd());
    EXPECT_FALSE(head.isForward());
    // No fade length was set, so the frames next to the turn come at full gain.
    EXPECT_EQ(read(head, k_frameNumbers, 2), (std::vector<float> { 199.0f, 198.0f }));
    head.moveIndex(99.0);
    EXPECT_FALSE(head.isEnd());
    head.moveIndex(1.0);
    EXPECT_TRUE(head.isEnd());
    EXPECT_EQ(head.getRemainingSamples(), 0);
}

TEST(SamplePlayHeadTest, RetrimKeepsRelativeProgress)
{
    SamplePlayHead head(1000, 100, 200, true, false, false);
    head.moveIndex(50.0);
    EXPECT_FALSE(head.retrim(100, 200));
    EXPECT_TRUE(head.retrim(100, 150));
    // Progress scales with the length, 50 * 50 / 100 = 25, but the read position does not follow
    // it to 125: it stays at 150, the new region's end.
    EXPECT_DOUBLE_EQ(head.getProgress(), 25.0);
    EXPECT_DOUBLE_EQ(head.getReadPosition(), 150.0) << "clamped into the new region";
    EXPECT_FLOAT_EQ(head.getPosition(), 0.5f);
    EXPECT_TRUE(head.retrim(120, 120)) << "an empty region is ignored but reported";
    EXPECT_EQ(head.getTrimEnd(), 150);
}

TEST(SamplePlayHeadTest, DisorderedAndEmptyRegions)
{
    SamplePlayHead reversed(1000, 200, 100, true, false, false);
    EXPECT_EQ(reversed.getTrimStart(), 100);
    EXPECT_EQ(reversed.getTrimEnd(), 200);
    EXPECT_EQ(reversed.getRemainingSamples(), 100);

    for (bool looping : { false, true })
    {
        SamplePlayHead empty(1000, 300, 300, true, looping, false);
        EXPECT_EQ(empty.getRemainingSamples(), 0);
        EXPECT_TRUE(empty.isEnd()) << "an empty region is silent from the start";
        EXPECT_FALSE(empty.retrim(100, 200));
        EXPECT_EQ(empty.getPosition(), 0.0f);
    }
}

TEST(SamplePlayHeadTest, InverseModifierTurnsTheCopyRound)
{
    SamplePlayHead head(1000, 100, 200, true, false, false);
    head.moveIndex(30.0);
    SamplePlayHead copy(head);
    copy.activateInverseModifier();
    // The second call must change nothing; a plain toggle would turn the copy forwards again.
    copy.activateInverseModifier();
    EXPECT_FALSE(copy.isForward());
    // At progress 30 the next forward frame would be 130, so backwards starts at 129.
    EXPECT_EQ(read(copy, k_frameNumbers, 2), (std::vector<float> { 129.0f, 128.0f }));
    copy.moveIndex(10.0);
    EXPECT_DOUBLE_EQ(copy.getProgress(), 20.0) << "progress runs down";
    copy.deactivateInverseModifier();
    EXPECT_TRUE(copy.isForward());
}

// Largest step between neighbouring output frames over three passes of a loop whose length is
// not a whole number of periods.
float largestStepAcrossLoops(int fadeLength)
{
    // The 1000-frame loop holds about 26.8 periods, so an unfaded wrap jumps in phase.
    const double period = 37.3;
    const auto sine = makeInput(4000, [&](int f) { return static_cast<float>(std::sin(2.0 * M_PI * f / period)); });
    SamplePlayHead head(4000, 1500, 2500, true, true, false);
    head.setFadeLengthInSamples(fadeLength);
    head.moveIndex(200.0); // past the first pass's fade-in
    std::vector<float> played;
    while (played.size() < 3000)
    {
        // Stops each read at the end of the pass. The loop finishes because a looping head never
        // has 0 frames left. From progress 200, the 3000 frames cross the seam three times.
        const int count = std::min(256, head.getRemainingSamples());
        const auto frames = read(head, sine, count);
        played.insert(played.end(), frames.begin(), frames.end());
        head.moveIndex(count);
    }
    float largest = 0.0f;
    for (size_t i = 1; i < played.size(); ++i)
        largest = std::max(largest, std::abs(played[i] - played[i - 1]));
    return largest;
}

TEST(SamplePlayHeadTest, LoopSeamOfASineHasNoDiscontinuity)
{
    const float sineSlope = static_cast<float>(2.0 * M_PI / 37.3);
    // The blend adds at most 2 / 88, about 0.023, to the sine's own step of about 0.168, which
    // stays below the limit of about 0.21.
    EXPECT_LT(largestStepAcrossLoops(88), sineSlope * 1.25f);
    // Unfaded, the wrap goes from frame 2499, near 0, to frame 1500, near 0.98: far above three
    // slopes.
    EXPECT_GT(largestStepAcrossLoops(0), sineSlope * 3.0f) << "without the seam fade the jump shows";
}
} // namespace
