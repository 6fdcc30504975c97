#pragma once

#include "DSP/Base/VerodDspBase.h"
#include "DSP/Modulation/PitchModulator.h"

// Replaces each channel by a slightly delayed, slowly wobbling copy of itself (the right copy later
// and faster than the left), pans the pair and high-passes it.
class VerodDoubler : public VerodDspBase
{
public:
    VerodDoubler();

    // Built once: an identifier made from text takes the framework's string-pool lock, and
    // the audio thread compares effect types every block.
    juce::Identifier getType() const override { return k_type; }
    inline static const juce::Identifier k_type { "Doubler" };
    void setMode (int) override {}

    void setDelay (float ms);
    void setWidth (float percent);
    void setDetune (float percent);
    void setPan (float percent);
    void setHpFreq (float hz);

    const PitchModulator& getVoice (bool isLeft) const noexcept { return isLeft ? m_leftVoice : m_rightVoice; }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void doEffect (juce::AudioBuffer<float>& buffer) override;

private:
    float m_delayMs = 10.0f;
    float m_width = 100.0f;
    float m_pan = 100.0f;
    PitchModulator m_leftVoice;
    PitchModulator m_rightVoice;
    juce::dsp::Panner<float> m_panner;
    ZuzevUvi::FilterIIR::StereoBiquad m_highPass { BiquadDesign::highPass, 1000.0, 0.5, 0.0 };
};
