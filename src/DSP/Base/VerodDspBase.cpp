/*
 * Wraps a derived effect in two gain stages that work in place on one buffer, so doEffect() sees
 * the signal after the input gain and before the output gain. The setters turn decibels into
 * linear gains that are reached over a short ramp, and initialize() must have prepared both stages
 * before a block is processed.
 */
#include "DSP/Base/VerodDspBase.h"

#include <cmath>

namespace
{
constexpr double k_gainRampSeconds = 0.02;
}

VerodDspBase::VerodDspBase()
{
    for (auto* gain : { &m_inputGain, &m_outputGain })
    {
        gain->setGainLinear (1.0f);
        gain->setRampDurationSeconds (k_gainRampSeconds);
    }
    // Calls the virtual reset(), so running it reaches the derived effect's override.
    onReset = [this] { reset(); };
}

float VerodDspBase::decibelsToGain (float decibels) noexcept
{
    // NaN fails the comparison and silences too.
    return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}

void VerodDspBase::setInputGain (float decibels)
{
    m_inputGain.setGainLinear (decibelsToGain (decibels));
}

void VerodDspBase::setOutputGain (float decibels)
{
    m_outputGain.setGainLinear (decibelsToGain (decibels));
}

void VerodDspBase::initialize (const juce::dsp::ProcessSpec& spec)
{
    m_inputGain.prepare (spec);
    m_outputGain.prepare (spec);
}

void VerodDspBase::processBuffer (juce::AudioBuffer<float>& buffer)
{
    // Reverb tails and feedback paths decay into denormals; flush them for the whole effect.
    const juce::ScopedNoDenormals noDenormals;
    juce::dsp::AudioBlock<float> block (buffer);
    m_inputGain.process (juce::dsp::ProcessContextReplacing<float> (block));
    doEffect (buffer);
    m_outputGain.process (juce::dsp::ProcessContextReplacing<float> (block));
}
