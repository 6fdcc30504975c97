/*
 * Multiplies the first two channels by a gain that glides towards its target, one step per frame,
 * through the single smoother that nextGain() advances.
 */
#pragma once

#include "DSP/Base/MixableEffectBase.h"
#include "DSP/Blocks/SmootherGeneric.h"

// Smoothed stereo gain stage.
class VolumeStereo : public MixableEffectBase
{
public:
    // The smoother starts at 0, so playback fades in from silence.
    explicit VolumeStereo (double targetGain = 1.0, double timeMs = 20.0) : m_targetGain (targetGain), m_smoother (timeMs, 0.0) {}

    void setTargetGain (double gain) noexcept { m_targetGain = gain; }
    double getTargetGain() const noexcept { return m_targetGain; }
    // Owners that apply the gain inline step the smoother themselves.
    double nextGain() noexcept { return m_smoother.next (m_targetGain); }

protected:
    // Until this runs the smoother's coefficient is 1 and the gain jumps; a repeat call keeps the
    // gain reached.
    void initialize (const juce::dsp::ProcessSpec& spec) override { m_smoother.init (spec.sampleRate); }

    void processBuffer (juce::AudioBuffer<float>& buffer) override
    {
        const int numChannels = std::min (buffer.getNumChannels(), 2);
        for (int n = 0; n < buffer.getNumSamples(); ++n)
        {
            // Stepped outside the channel loop; once per channel would halve the stereo glide
            // time.
            const auto g = static_cast<float> (nextGain());
            for (int c = 0; c < numChannels; ++c)
                buffer.getWritePointer (c)[n] *= g;
        }
    }

private:
    double m_targetGain;
    ZuzevUvi::Smoothing::SmootherGeneric<double> m_smoother;
};
