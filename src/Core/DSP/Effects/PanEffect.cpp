/*
 * Scales a stereo block in place, with one gain per channel worked out from mode and pan.
 */
#include "Core/DSP/Effects/PanEffect.h"

#include <algorithm>
#include <cmath>

namespace Verod::Core::DSP::Effects
{
void PanEffect::process(juce::AudioBuffer<float>& buffer) const noexcept
{
    if (buffer.getNumChannels() != 2)
        return;

    const float x = (m_pan + 1.0f) * 0.5f;
    float leftGain = 1.0f;
    float rightGain = 1.0f;
    if (m_mode == PanMode::Balance)
    {
        // Neither side is ever boosted: at pan 0.5, x is 0.75, so left falls to 0.5 and right
        // stays at 1.
        leftGain = 2.0f * std::min(1.0f - x, 0.5f);
        rightGain = 2.0f * std::min(x, 0.5f);
    }
    else
    {
        constexpr float halfPi = 1.5707964f;
        // The squared gains sum to 1; centre gives about 0.707 on each side.
        const float theta = x * halfPi;
        leftGain = std::cos(theta);
        rightGain = std::sin(theta);
    }

    const int numSamples = buffer.getNumSamples();
    juce::FloatVectorOperations::multiply(buffer.getWritePointer(0), leftGain, numSamples);
    juce::FloatVectorOperations::multiply(buffer.getWritePointer(1), rightGain, numSamples);
}
} // namespace Verod::Core::DSP::Effects
