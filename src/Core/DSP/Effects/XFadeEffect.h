#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace Verod::Core::DSP::Effects
{
// A short dip that hides a jump in the signal: the gain falls from 1 to 0 at the middle of the
// dip and rises back to 1 over numSamples + 1 samples, which may span several buffers.
class XFadeEffect
{
public:
    // Restarts a dip in progress.
    void activate(int numSamples) noexcept
    {
        m_length = numSamples;
        m_count = 0;
    }

    void process(juce::AudioBuffer<float>& buffer) noexcept;

private:
    int m_length = 0;
    int m_count = 0;
};
} // namespace Verod::Core::DSP::Effects
