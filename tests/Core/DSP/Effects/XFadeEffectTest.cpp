/*
 * Runs ones through a short dip to silence and back, reading the gain from the first channel. The
 * dip's position carries over between blocks, so splitting must not alter its shape.
 */
#include "Core/DSP/Effects/XFadeEffect.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Verod::Core::DSP::Effects::XFadeEffect;

std::vector<float> processOnes(XFadeEffect& dip, int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer(numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), 1.0f, numSamples);
    dip.process(buffer);
    // Without channels there is no sample data to read back, though the effect has still been run.
    if (numChannels == 0)
        return {};
    return { buffer.getReadPointer(0), buffer.getReadPointer(0) + numSamples };
}

TEST(XFadeEffectTest, DipIsTheSameWhereverTheBlocksSplit)
{
    // For length 4 the gain at sample n is (1 - n/2) squared, then 1 once the dip is over.
    const std::vector<float> expected { 1.0f, 0.25f, 0.0f, 0.25f, 1.0f, 1.0f, 1.0f };
    // Splits 0 and 7 also pass an empty block, which must not move the dip.
    for (int split = 0; split <= 7; ++split)
    {
        XFadeEffect dip;
        dip.activate(4);
        auto gains = processOnes(dip, 2, split);
        const auto rest = processOnes(dip, 2, 7 - split);
        gains.insert(gains.end(), rest.begin(), rest.end());
        EXPECT_EQ(gains, expected) << "split at " << split;
    }
}

TEST(XFadeEffectTest, ActivateRestartsAndChannelLessBuffersAdvance)
{
    XFadeEffect dip;
    dip.activate(4);
    processOnes(dip, 1, 2);
    dip.activate(4);
    EXPECT_EQ(processOnes(dip, 1, 2), (std::vector<float> { 1.0f, 0.25f }));
    // This consumes the samples at gain 0 and 0.25 unseen, so the dip is finished afterwards.
    processOnes(dip, 0, 2);
    EXPECT_EQ(processOnes(dip, 1, 2), (std::vector<float> { 1.0f, 1.0f }));
}
} // namespace
