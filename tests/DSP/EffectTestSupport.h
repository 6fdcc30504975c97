/*
 * Builds the signals, runs the effects and takes the measurements shared by the effect tests. The
 * generators are deterministic, which the tests comparing exact output rely on, so changing their
 * arithmetic or fill order changes those results too.
 */
#pragma once

#include "DSP/Base/MixableEffectBase.h"
#include "DSP/Blocks/BiquadDesign.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <complex>

namespace EffectTestSupport
{
inline juce::dsp::ProcessSpec spec (double rate = 48000.0, int channels = 2, int blockSize = 512)
{
    // The struct wants the block size before the channel count, the reverse of this function's
    // parameters.
    return { rate, static_cast<juce::uint32> (blockSize), static_cast<juce::uint32> (channels) };
}

inline juce::AudioBuffer<float> sine (double hz, double rate, int samples, int channels = 2, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < samples; ++n)
            buffer.setSample (c, n, amplitude * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * hz * n / rate)));
    return buffer;
}

inline juce::AudioBuffer<float> noise (int samples, int channels = 2, float amplitude = 0.5f, juce::int64 seed = 7)
{
    // One generator fills the channels in turn, so they differ from each other while the same seed
    // repeats the same signal. Values run from -amplitude up to just under +amplitude.
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < samples; ++n)
            buffer.setSample (c, n, amplitude * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

inline juce::AudioBuffer<float> impulse (int samples, int channels = 2, int at = 0)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    buffer.clear();
    for (int c = 0; c < channels; ++c)
        buffer.setSample (c, at, 1.0f);
    return buffer;
}

// Runs the effect over the buffer in consecutive blocks, in place.
inline void runBlocks (MixableEffectBase& effect, juce::AudioBuffer<float>& buffer, int blockSize = 512)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        // The last block may be short: 4800 samples make nine blocks of 512 and one of 192.
        const int count = std::min (blockSize, buffer.getNumSamples() - start);
        // Holds at most eight channels. Entries past the buffer's own stay null, so a mono run
        // hands over no second channel.
        float* channels[8] {};
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            channels[c] = buffer.getWritePointer (c, start);
        effect.process (channels, buffer.getNumChannels(), count);
    }
}

inline double rms (const juce::AudioBuffer<float>& buffer, int channel, int start, int count)
{
    return buffer.getRMSLevel (channel, start, count);
}

inline double gainDb (double linear) { return 20.0 * std::log10 (linear); }

// Magnitude of a coefficient record at a frequency.
inline double magnitudeDb (const ZuzevUvi::FilterIIR::BiquadCoefficients& c, double hz, double rate)
{
    const std::complex<double> z1 = std::polar (1.0, -juce::MathConstants<double>::twoPi * hz / rate);
    const auto z2 = z1 * z1;
    // Expects coefficients already divided by a0, with a1 and a2 in the denominator under a plus
    // sign.
    const auto h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    return gainDb (std::abs (h));
}

// Worth asserting separately, since a NaN fails every greater-than test and a peak search would
// pass over it.
inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            if (! std::isfinite (buffer.getSample (c, n)))
                return false;
    return true;
}
} // namespace EffectTestSupport
