/*
 * Runs each of the first two channels through its own PitchModulator, then pans the pair and
 * high-passes the result in place. The setters turn percentages into delay ranges, rates and
 * depths for the voices. Both the right voice's extra delay and its extra rate come from the
 * width, so a width change goes back through setDelay().
 */
#include "DSP/Doubler/VerodDoubler.h"

VerodDoubler::VerodDoubler()
{
    m_panner.setRule (juce::dsp::PannerRule::linear);
}

void VerodDoubler::setDelay (float ms)
{
    m_delayMs = ms;
    m_leftVoice.setDelayRange (ms, ms + 5.0f);
    m_leftVoice.setFreeRateHz (1.0);
    m_leftVoice.updateRates();

    // At ms = 10 and width 100 the left range starts at 10 ms and the right at 20 ms, with free
    // rates of 1 and 2 before the rate scale; at width 0 both voices get the same range and rate.
    // The free rate is only stored, so updateRates() has to follow.
    const float rightMs = ms + 10.0f * m_width / 100.0f;
    m_rightVoice.setDelayRange (rightMs, rightMs + 5.0f);
    m_rightVoice.setFreeRateHz (1.0 + static_cast<double> (m_width) / 100.0);
    m_rightVoice.updateRates();
}

void VerodDoubler::setWidth (float percent)
{
    m_width = percent;
    setDelay (m_delayMs);
}

void VerodDoubler::setDetune (float percent)
{
    m_leftVoice.setDepth (percent * 0.8f / 100.0f);
    m_rightVoice.setDepth (percent * 0.8f / 100.0f);
}

void VerodDoubler::setPan (float percent)
{
    m_pan = percent;
    m_panner.setPan (percent / 100.0f);
}

void VerodDoubler::setHpFreq (float hz)
{
    if (static_cast<double> (hz) != m_highPass.getFrequency())
        m_highPass.setFrequency (static_cast<double> (hz));
}

void VerodDoubler::initialize (const juce::dsp::ProcessSpec& spec)
{
    VerodDspBase::initialize (spec);
    const juce::dsp::ProcessSpec voiceSpec { spec.sampleRate, spec.maximumBlockSize, 1 };
    m_leftVoice.prepare (voiceSpec);
    m_rightVoice.prepare (voiceSpec);
    m_panner.prepare (spec);
    m_highPass.prepare (spec.sampleRate);
}

void VerodDoubler::doEffect (juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels == 0)
        return;

    auto* const* channels = buffer.getArrayOfWritePointers();
    m_leftVoice.process (channels, 1, numSamples);
    // A mono block has no second channel: only the left voice runs, and there is nothing to pan.
    if (numChannels > 1)
    {
        m_rightVoice.process (channels + 1, 1, numSamples);
        // The panner handles at most two channels, so a wider buffer lends it only its first pair.
        auto block = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, 2);
        m_panner.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    for (int c = 0; c < std::min (numChannels, 2); ++c)
    {
        float* samples = buffer.getWritePointer (c);
        for (int n = 0; n < numSamples; ++n)
            samples[n] = static_cast<float> (m_highPass.process (static_cast<double> (samples[n]), c));
    }
}
