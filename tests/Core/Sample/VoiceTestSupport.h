/*
 * Renders voices outside the sampler so that tests can inspect the samples. A test gets a context
 * from playbackContext, passes it with a started voice to renderVoice, and checks stretches of the
 * returned channels, for instance with rmsOf. The channel count of the context sets the size of
 * both the work block and the result.
 */
#pragma once

#include "Core/Sample/PlayableSample.h"
#include "Core/Sample/TestSamples.h"

#include <gtest/gtest.h>

#include <vector>

namespace Verod::Test
{
inline Core::Sample::SampleRenderContext playbackContext(double sampleRate, double bpm = 120.0,
                                                         Core::Music::NoteName root = Core::Music::NoteName::C,
                                                         int numChannels = 2)
{
    return Core::Sample::SampleRenderContext::constructForPlayback(numChannels, sampleRate, 0.0, 4, 4, bpm,
                                                                   Core::Music::Key(root, Core::Music::MajorScale));
}

// Renders numFrames of a playing voice in blocks, as the sampler does; returns every channel.
inline std::vector<std::vector<float>> renderVoice(Core::Sample::PlayableSample& voice,
                                                   const Core::Sample::SampleRenderContext& context, int numFrames,
                                                   const Core::Sample::ModifierState& modifiers = {},
                                                   int blockSize = 512)
{
    std::vector<std::vector<float>> out(static_cast<size_t>(context.CurrentNumChannels));
    juce::AudioBuffer<float> block(context.CurrentNumChannels, blockSize);
    // The last block is cut to what is left: 1000 frames in blocks of 512 give 512 and then 488.
    for (int done = 0; done < numFrames; done += blockSize)
    {
        const int length = std::min(blockSize, numFrames - done);
        // The block is reused, so without this a voice that has stopped would repeat old audio
        // instead of giving silence.
        block.clear();
        if (voice.getState().IsPlaying)
        {
            EXPECT_TRUE(voice.renderNextBlock(block, 0, length, context, modifiers));
        }
        // Called after every block, even once the voice has stopped.
        voice.notifyEndOfBuffer();
        for (int channel = 0; channel < context.CurrentNumChannels; ++channel)
            out[static_cast<size_t>(channel)].insert(out[static_cast<size_t>(channel)].end(),
                                                     block.getReadPointer(channel),
                                                     block.getReadPointer(channel) + length);
    }
    return out;
}

// Covers `from` up to but not including `to`; an empty range gives 0, because the divisor is at
// least 1.
inline float rmsOf(const std::vector<float>& samples, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += static_cast<double>(samples[static_cast<size_t>(i)]) * static_cast<double>(samples[static_cast<size_t>(i)]);
    return static_cast<float>(std::sqrt(sum / std::max(to - from, 1)));
}
} // namespace Verod::Test
