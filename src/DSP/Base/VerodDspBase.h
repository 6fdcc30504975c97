#pragma once

#include "DSP/Base/MixableEffectBase.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Base of the user-facing effects: ramped input and output gains around doEffect(), a type
// identifier, a mode, the host position and a reset that runs when the switched-on effect next
// goes fully dry.
class VerodDspBase : public MixableEffectBase
{
public:
    VerodDspBase();

    void setInputGain (float decibels);
    void setOutputGain (float decibels);

    virtual juce::Identifier getType() const = 0;
    virtual void setMode (int) {}
    virtual void setPlayhead (const juce::Optional<juce::AudioPlayHead::PositionInfo>&) {}
    virtual void reset() {}

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void processBuffer (juce::AudioBuffer<float>& buffer) override;
    void processBufferDry (juce::AudioBuffer<float>&) override {}

    virtual void doEffect (juce::AudioBuffer<float>& buffer) = 0;
    virtual void doEffectDry (juce::AudioBuffer<float>&) {}

    static float decibelsToGain (float decibels) noexcept;

    juce::dsp::Gain<float> m_inputGain;
    juce::dsp::Gain<float> m_outputGain;
};
