/*
 * Maps the percent controls of the speaker effect onto its four stages and runs them one after
 * another on the same buffer. The setters work out physical values such as gains, cutoffs and
 * probabilities, and the stages keep them. Mode chooses the response pair and also scales the
 * ageing, so the last age is remembered and applied again on each mode change.
 */
#include "DSP/Speaker/VerodSpeaker.h"

#include "DSPAssets.h"

#include <array>
#include <cmath>

// Out-of-range indices are clamped: -1 returns entry 0 and 9 returns entry 5.
VerodSpeaker::Response VerodSpeaker::getResponse (int index)
{
    static const std::array<Response, 6> responses { {
        { DSPAssets::SpeakerIR_0A_flac, DSPAssets::SpeakerIR_0A_flacSize },
        { DSPAssets::SpeakerIR_1A_flac, DSPAssets::SpeakerIR_1A_flacSize },
        { DSPAssets::SpeakerIR_2A_flac, DSPAssets::SpeakerIR_2A_flacSize },
        { DSPAssets::SpeakerIR_0B_flac, DSPAssets::SpeakerIR_0B_flacSize },
        { DSPAssets::SpeakerIR_1B_flac, DSPAssets::SpeakerIR_1B_flacSize },
        { DSPAssets::SpeakerIR_2B_flac, DSPAssets::SpeakerIR_2B_flacSize },
    } };
    return responses[static_cast<size_t> (juce::jlimit (0, 5, index))];
}

VerodSpeaker::VerodSpeaker()
{
    m_micMixer.setNearDistance (0.0);
    m_micMixer.setFarDistance (100.0);
}

void VerodSpeaker::setMode (int mode)
{
    // Stored before setAge runs below, because setAge reads m_mode to choose its scaling.
    m_mode = mode;
    m_irMixer.setIsPowered (mode != 3);
    // Mode 1 loads entries 1 and 4. Other modes load nothing and leave the earlier pair in place.
    if (mode >= 0 && mode <= 2)
    {
        const auto a = getResponse (mode);
        const auto b = getResponse (mode + 3);
        m_irMixer.loadResponses (a.data, static_cast<size_t> (a.size), b.data, static_cast<size_t> (b.size));
    }
    // The age mapping depends on the mode.
    setAge (m_age);
}

void VerodSpeaker::setSize (float percent)
{
    m_irMixer.setSize (static_cast<double> (percent / 100.0f));
}

void VerodSpeaker::setMicDepth (float percent)
{
    // The share stops at 0.8, so at 100 percent the near microphone still has a gain of 0.2. Both
    // distances then reach 50, half their range.
    const float depth = 0.8f * percent / 100.0f;
    m_micMixer.setDepth (static_cast<double> (depth));
    m_micMixer.setNearDistance (static_cast<double> (percent) * 0.5);
    m_micMixer.setFarDistance (static_cast<double> (percent) * 0.5);
}

void VerodSpeaker::setAge (float percent)
{
    m_age = percent;
    // Only the first response pair ages all the way.
    const float scaled = m_mode != 0 ? percent * 0.7f : percent;
    const double a = static_cast<double> (scaled / 100.0f);
    m_ageFilter.setAmount (a);

    const float aFloat = static_cast<float> (a);
    // Crackle and dropouts begin above an amount of 0.6. Below that the threshold exceeds 1 and
    // the probability is negative, so neither can occur. At 1 the threshold is about 0.316 and the
    // probability about 0.00004, or roughly two dropouts a second at 48 kHz.
    const float crackle = (aFloat - 0.6f) * (std::pow (10.0f, -0.5f) - 1.0f) / 0.39999998f + 1.0f;
    const float dropout = (aFloat - 0.6f) * std::pow (10.0f, -4.4f) / 0.39999998f;
    m_ageFilter.setCrackleThreshold (static_cast<double> (crackle));
    m_ageFilter.setDropoutProbability (static_cast<double> (dropout));
    // The band narrows from 20 to 20000 Hz at amount 0 down to 300 to 3000 Hz at amount 1.
    m_ageFilter.setCutoffs (20000.0 - 17000.0 * a, 280.0 * a + 20.0);
}

void VerodSpeaker::setTone (float percent)
{
    m_toneFilter.setTilt (static_cast<double> (percent) / 100.0 * 12.0);
}

void VerodSpeaker::initialize (const juce::dsp::ProcessSpec& spec)
{
    VerodDspBase::initialize (spec);
    m_irMixer.prepare (spec);
    m_micMixer.prepare (spec);
    m_ageFilter.prepare (spec);
    m_toneFilter.prepare (spec);
}

void VerodSpeaker::doEffect (juce::AudioBuffer<float>& buffer)
{
    auto* const* channels = buffer.getArrayOfWritePointers();
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    // Order matters: each stage receives the previous one's output through the same channel
    // pointers, so ageing also affects the room sound and tilt comes last.
    for (MixableEffectBase* stage : std::initializer_list<MixableEffectBase*> { &m_irMixer, &m_micMixer, &m_ageFilter, &m_toneFilter })
        stage->process (channels, numChannels, numSamples);
}
