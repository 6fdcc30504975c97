/*
 * Ramps a gain linearly, sample by sample; state and gain persist between calls, so a fade may
 * span several blocks.
 */
#include "Core/DSP/Effects/StateFadeEffect.h"

#include <algorithm>

namespace Verod::Core::DSP::Effects
{
void StateFadeEffect::fadeIn(int numSamples) noexcept
{
    m_state = FadingIn;
    // The step suits a full sweep from 0 to 1, so a fade in from gain 0.5 takes only half of
    // numSamples. The max keeps a count of 0 from dividing by zero.
    m_fadeInStep = 1.0f / static_cast<float>(std::max(numSamples, 1));
}

void StateFadeEffect::fadeOut(int numSamples) noexcept
{
    m_state = FadingOut;
    m_fadeOutStep = 1.0f / static_cast<float>(std::max(numSamples, 1));
}

void StateFadeEffect::process(juce::AudioBuffer<float>& buffer) noexcept
{
    // Idle is only entered at gain 1, so the block can pass untouched; FadedOut has to go on to
    // the loop, where gain 0 mutes it.
    if (m_state == Idle)
        return;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    float* const* channels = numChannels > 0 ? buffer.getArrayOfWritePointers() : nullptr;
    for (int i = 0; i < numSamples; ++i)
    {
        if (m_state == FadingIn)
        {
            m_gain = std::min(m_gain + m_fadeInStep, 1.0f);
            if (m_gain >= 1.0f)
            {
                // Full level reached: this sample and the rest of the block stay as they are.
                m_state = Idle;
                return;
            }
        }
        else if (m_state == FadingOut)
        {
            m_gain = std::max(m_gain - m_fadeOutStep, 0.0f);
            if (m_gain <= 0.0f)
                m_state = FadedOut;
        }
        for (int channel = 0; channel < numChannels; ++channel)
            channels[channel][i] *= m_gain;
    }
}
} // namespace Verod::Core::DSP::Effects
