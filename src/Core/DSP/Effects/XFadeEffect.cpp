/*
 * Shapes the dip as a parabola, with m_count carrying its progress from one block to the next.
 */
#include "Core/DSP/Effects/XFadeEffect.h"

namespace Verod::Core::DSP::Effects
{
void XFadeEffect::process(juce::AudioBuffer<float>& buffer) noexcept
{
    // Also keeps a length of 0 from reaching the division below.
    if (m_count >= m_length)
        return;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    float* const* channels = numChannels > 0 ? buffer.getArrayOfWritePointers() : nullptr;
    const float length = static_cast<float>(m_length);
    for (int i = 0; i < numSamples && m_count <= m_length; ++i)
    {
        // With length 4 the ramp runs -1, -0.5, 0, 0.5, 1, so the gains are 1, 0.25, 0, 0.25, 1.
        const float ramp = 2.0f * static_cast<float>(m_count) / length - 1.0f;
        const float gain = ramp * ramp;
        for (int channel = 0; channel < numChannels; ++channel)
            channels[channel][i] *= gain;
        ++m_count;
    }
}
} // namespace Verod::Core::DSP::Effects
