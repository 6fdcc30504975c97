#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace Verod::Core::DSP::Effects
{
// A pan stage built per block. Only a two-channel buffer is changed.
class PanEffect
{
public:
    enum class PanMode
    {
        Balance = 0,
        EqualPower = 1,
    };

    // pan: -1 left .. +1 right, 0 centre.
    PanEffect(PanMode mode, float pan) noexcept : m_mode(mode), m_pan(pan) {}

    void process(juce::AudioBuffer<float>& buffer) const noexcept;

private:
    PanMode m_mode;
    float m_pan;
};
} // namespace Verod::Core::DSP::Effects
