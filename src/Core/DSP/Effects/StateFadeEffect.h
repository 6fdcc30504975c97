#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace Verod::Core::DSP::Effects
{
// A linear fade that can turn round at any point: fadeIn and fadeOut only change the slope, so
// the gain carries on from wherever it stands. Once faded out it mutes until the next fadeIn.
class StateFadeEffect
{
public:
    void fadeIn(int numSamples) noexcept;
    void fadeOut(int numSamples) noexcept;
    void process(juce::AudioBuffer<float>& buffer) noexcept;

    float getGain() const noexcept { return m_gain; }

private:
    enum State
    {
        Idle = 0,
        FadingIn = 1,
        FadingOut = 2,
        FadedOut = 3,
    };

    int m_state = Idle;
    float m_fadeInStep = 0.0f;
    float m_fadeOutStep = 0.0f;
    float m_gain = 1.0f;
};
} // namespace Verod::Core::DSP::Effects
