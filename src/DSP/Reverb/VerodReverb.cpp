/*
 * Delays the input, runs it through the multi-verb in place, and ducks the result by the level of
 * the undelayed input. Length and size are passed to hall, plate and spring together, each in the
 * unit it takes, so the three stay in step. initialize() prepares the parts and the dry copy
 * before doEffect() uses them. The dry copy only drives the ducker; it is not mixed into the
 * output here.
 */
#include "DSP/Reverb/VerodReverb.h"

#include "Core/Util/BufferSize.h"
#include "Core/Util/ResidentMemory.h"

#include <algorithm>
#include <cmath>

VerodReverb::VerodReverb()
{
    // K of ln(1/e): the release covers about 63 % of a step in its time.
    m_ducker.setK (-1.00239343);
    m_ducker.setRatio (10.0);
    m_ducker.setKneeFactor (0.0);
    m_ducker.setThreshold (0.0);
    m_ducker.setAmount (1.0);
    m_ducker.setDirection (0);
    m_ducker.setTimes (0.0, 90.0, 10.0);
}

void VerodReverb::reset()
{
    m_multiVerb.getHall().reset();
    m_multiVerb.getPlate().reset();
    m_multiVerb.getSpring().reset();
}

void VerodReverb::setLength (float percent)
{
    // Hall and plate take the percentage as it is, while the spring takes milliseconds: 50 %
    // becomes 2500.
    m_multiVerb.getHall().setLength (static_cast<double> (percent));
    m_multiVerb.getPlate().setLength (static_cast<double> (percent));
    m_multiVerb.getSpring().setLengthMs (static_cast<double> (percent) / 100.0 * 5000.0);
}

void VerodReverb::setSize (float percent)
{
    // The control covers only 0 to 80 of the engines' scale. At 50 %, s is 40: the hall gets 47.5
    // from its range of 15 to 80, the plate 40, and the spring 0.2 * 25^0.3, about 0.53.
    const float s = 0.8f * percent;
    m_multiVerb.getHall().setSize (static_cast<double> (15.0f + 65.0f * s / 80.0f));
    m_multiVerb.getPlate().setRoomSize (static_cast<double> (s));
    m_multiVerb.getSpring().setSizeFactor (0.2 * std::pow (25.0, (60.0 * static_cast<double> (s) / 80.0) / 100.0));
}

void VerodReverb::setPreDelay (float ms)
{
    m_preDelayMs = ms;
    applyPreDelay();
}

void VerodReverb::applyPreDelay()
{
    const auto samples = static_cast<float> (static_cast<double> (m_preDelayMs) * 0.001 * m_sampleRate);
    // 20 ms at 48000 Hz asks for 960 samples; longer times stop at what the delay line is built to
    // hold.
    m_preDelay.setDelay (juce::jlimit (0.0f, static_cast<float> (k_maxPreDelaySamples), samples));
}

void VerodReverb::setDuck (float percent)
{
    // 0 % puts the threshold at 0, 50 % at -24 and 100 % at -48.
    m_ducker.setThreshold (static_cast<double> (percent) / 100.0 * -48.0);
}

void VerodReverb::initialize (const juce::dsp::ProcessSpec& spec)
{
    VerodDspBase::initialize (spec);
    m_multiVerb.prepare (spec);
    m_preDelay.prepare (static_cast<int> (spec.numChannels));
    m_ducker.init (spec.sampleRate);
    // The pre-delay is kept in ms, so it stays the same time at the new rate.
    applyPreDelay();
    Verod::Core::Util::setSizeOrEmpty (m_dryCopy, static_cast<int> (spec.numChannels), static_cast<int> (spec.maximumBlockSize), false);
    Verod::Core::Util::makeResident (m_dryCopy);
}

void VerodReverb::doEffect (juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels == 0)
        return;

    // The last argument lets JUCE reuse the memory set up in initialize(), so a block that fits it
    // allocates nothing on the audio thread. The copy has to be taken before the pre-delay
    // overwrites the buffer.
    m_dryCopy.setSize (numChannels, numSamples, false, false, true);
    for (int c = 0; c < numChannels; ++c)
        m_dryCopy.copyFrom (c, 0, buffer, c, 0, numSamples);

    for (int c = 0; c < numChannels; ++c)
    {
        float* samples = buffer.getWritePointer (c);
        for (int n = 0; n < numSamples; ++n)
        {
            m_preDelay.pushSample (c, samples[n]);
            samples[n] = m_preDelay.popLinear (c);
        }
    }

    m_multiVerb.process (buffer.getArrayOfWritePointers(), numChannels, numSamples);

    float* left = buffer.getWritePointer (0);
    // In mono both pointers name the one channel, so the right result, written last, is the one
    // that stays.
    float* right = buffer.getWritePointer (numChannels > 1 ? 1 : 0);
    const float* dryLeft = m_dryCopy.getReadPointer (0);
    const float* dryRight = m_dryCopy.getReadPointer (numChannels > 1 ? 1 : 0);
    // Fixed runs keep the double-precision scratch on the stack whatever the block size: 600
    // samples go as 256, 256 and 88.
    constexpr int k_run = 256;
    double lefts[k_run], rights[k_run], detections[k_run];
    for (int done = 0; done < numSamples; done += k_run)
    {
        const int count = std::min (k_run, numSamples - done);
        for (int i = 0; i < count; ++i)
        {
            const int n = done + i;
            lefts[i] = static_cast<double> (left[n]);
            rights[i] = static_cast<double> (right[n]);
            // Keyed by the dry input before the pre-delay: the tail drops while the dry is loud.
            detections[i] = static_cast<double> (std::max (std::abs (dryRight[n]), std::abs (dryLeft[n])));
        }
        m_ducker.processBlock (lefts, rights, detections, count);
        for (int i = 0; i < count; ++i)
        {
            left[done + i] = static_cast<float> (lefts[i]);
            right[done + i] = static_cast<float> (rights[i]);
        }
    }
}
