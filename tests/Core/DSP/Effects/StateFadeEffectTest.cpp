/*
 * Feeds ones through the fade, so the output is the gain at each sample. The level carries over
 * between process calls, and a new fade starts from the current level.
 */
#include "Core/DSP/Effects/StateFadeEffect.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Verod::Core::DSP::Effects::StateFadeEffect;

std::vector<float> processOnes(StateFadeEffect& fade, int numSamples)
{
    juce::AudioBuffer<float> buffer(1, numSamples);
    juce::FloatVectorOperations::fill(buffer.getWritePointer(0), 1.0f, numSamples);
    fade.process(buffer);
    return { buffer.getReadPointer(0), buffer.getReadPointer(0) + numSamples };
}

TEST(StateFadeEffectTest, FadesOutToSilenceAndBackInFromWhereItStands)
{
    StateFadeEffect fade;
    fade.fadeOut(4);
    // The level drops by 1/4 before it is applied, so the first sample is already 0.75 and the
    // fourth is silent.
    EXPECT_EQ(processOnes(fade, 6), (std::vector<float> { 0.75f, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f }));
    EXPECT_EQ(processOnes(fade, 3), (std::vector<float> { 0.0f, 0.0f, 0.0f })) << "stays muted";

    fade.fadeIn(4);
    // Full level on the fourth sample ends the fade: it and the rest of the block stay as given.
    EXPECT_EQ(processOnes(fade, 6), (std::vector<float> { 0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f }));
}

TEST(StateFadeEffectTest, TurnsRoundMidFade)
{
    StateFadeEffect fade;
    fade.fadeOut(4);
    // Two samples bring the level to 0.5; fading in then climbs by 1/4 a sample, reaching full
    // level on the second.
    processOnes(fade, 2);
    fade.fadeIn(4);
    EXPECT_EQ(processOnes(fade, 3), (std::vector<float> { 0.75f, 1.0f, 1.0f }));
}

TEST(StateFadeEffectTest, FadeInAtFullLevelChangesNothing)
{
    StateFadeEffect fade;
    fade.fadeIn(100);
    EXPECT_EQ(processOnes(fade, 3), (std::vector<float> { 1.0f, 1.0f, 1.0f }));
}

TEST(StateFadeEffectTest, ChannelLessBufferStillAdvances)
{
    StateFadeEffect fade;
    fade.fadeOut(4);
    // Two samples without channels still take the level from 1 to 0.5, so the next audible sample
    // is 0.25.
    juce::AudioBuffer<float> empty(0, 2);
    fade.process(empty);
    EXPECT_EQ(processOnes(fade, 2), (std::vector<float> { 0.25f, 0.0f }));
}
} // namespace
