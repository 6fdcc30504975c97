/*
 * Runs buffers of ones through the pan effect, so each output sample is the gain applied to its
 * channel. Stereo buffers are checked against both pan laws, and mono and three-channel buffers
 * must come back unchanged.
 */
#include "Core/DSP/Effects/PanEffect.h"

#include <gtest/gtest.h>

namespace
{
using Verod::Core::DSP::Effects::PanEffect;

// The buffer's samples are not initialised on construction, so every channel is filled before use.
juce::AudioBuffer<float> ones(int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer(numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), 1.0f, numSamples);
    return buffer;
}

TEST(PanEffectTest, GainsFollowTheLaw)
{
    struct Case
    {
        const char* label;
        PanEffect::PanMode mode;
        float pan;
        float left;
        float right;
    };
    // Equal power keeps the squares of the two gains summing to 1: 0.7071 each at the centre.
    // Balance leaves the side panned towards at 1 and lowers the other by the pan amount, so 0.5
    // gives left 1 - 0.5 = 0.5.
    const Case cases[] = {
        { "equal power centre", PanEffect::PanMode::EqualPower, 0.0f, 0.70710677f, 0.70710677f },
        { "equal power hard left", PanEffect::PanMode::EqualPower, -1.0f, 1.0f, 0.0f },
        { "equal power hard right", PanEffect::PanMode::EqualPower, 1.0f, 0.0f, 1.0f },
        { "balance centre", PanEffect::PanMode::Balance, 0.0f, 1.0f, 1.0f },
        { "balance half right", PanEffect::PanMode::Balance, 0.5f, 0.5f, 1.0f },
        { "balance hard left", PanEffect::PanMode::Balance, -1.0f, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        auto buffer = ones(2, 4);
        PanEffect(c.mode, c.pan).process(buffer);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_NEAR(buffer.getSample(0, i), c.left, 1e-6f) << c.label;
            EXPECT_NEAR(buffer.getSample(1, i), c.right, 1e-6f) << c.label;
        }
    }
}

TEST(PanEffectTest, LeavesBuffersOfOtherWidthsAlone)
{
    for (int numChannels : { 1, 3 })
    {
        auto buffer = ones(numChannels, 8);
        // Hard left would silence the second channel if the effect were applied to the
        // three-channel buffer.
        PanEffect(PanEffect::PanMode::EqualPower, -1.0f).process(buffer);
        for (int channel = 0; channel < numChannels; ++channel)
            EXPECT_EQ(buffer.getSample(channel, 7), 1.0f) << numChannels << " channels";
    }
}
} // namespace
