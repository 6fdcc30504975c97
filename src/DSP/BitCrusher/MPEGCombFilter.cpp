/*
 * Sends each channel through two feedback combs in series, a shared gain and a low-pass. The gap
 * between a fast and a slow level follower drives both the comb times and the cutoff, within
 * limits that setWash() derives from one amount. initialize() hands the sample rate to every
 * stage, so it comes before processing.
 */
#include "DSP/BitCrusher/MPEGCombFilter.h"

#include "DSP/Blocks/Levels.h"

#include <cmath>

MPEGCombFilter::MPEGCombFilter() = default;

void MPEGCombFilter::setWash (double w)
{
    m_wash = w;
    // For w = 0.25 the mix is 25, the resting cutoff 15500 Hz and the comb range about 1.52 to 7.5
    // ms.
    setMix (50.0 * std::sqrt (w));
    m_baseFrequency = m_closedFrequency + (1.0 - w) * (m_openFrequency - m_closedFrequency);
    m_combBase = m_combTimeA + w * (m_combTimeB - m_combTimeA);
    m_combTop = m_combTimeB * (1.0 + w);
}

void MPEGCombFilter::initialize (const juce::dsp::ProcessSpec& spec)
{
    for (auto& comb : m_combs)
        comb.init (spec.sampleRate);
    for (auto* follower : { &m_slowLeft, &m_fastLeft, &m_slowRight, &m_fastRight })
        follower->prepare (spec.sampleRate);
    m_leftCombTime.init (spec.sampleRate);
    m_rightCombTime.init (spec.sampleRate);
    m_lowPass.prepare (spec.sampleRate);
    m_outputGain.prepare ({ spec.sampleRate, 4096, 2 });
    // At 44100 Hz this gives 44 samples.
    m_updatePeriod = std::max (1, static_cast<int> (spec.sampleRate * 0.001));
}

void MPEGCombFilter::processBuffer (juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    if (numChannels == 0)
        return;
    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    for (int n = 0; n < buffer.getNumSamples(); ++n)
    {
        double l = static_cast<double> (left[n]);
        // A mono buffer feeds the same sample to both paths, and the right path's result is the
        // one written back.
        double r = right != nullptr ? static_cast<double> (right[n]) : static_cast<double> (left[n]);
        processSample (l, r);
        left[n] = static_cast<float> (l);
        if (right != nullptr)
            right[n] = static_cast<float> (r);
        else
            left[n] = static_cast<float> (r);
    }
}

void MPEGCombFilter::processSample (double& left, double& right)
{
    using ZuzevUvi::Dsp::levelAbove96Db;
    auto transient = [] (PeakFollower& slow, PeakFollower& fast, double level)
    {
        const double s = slow.next (level);
        const double f = fast.next (level);
        // A fast follower 24 above the slow one gives 0.5; 48 or more gives 1, and a falling level
        // gives 0.
        return std::min (std::max (0.0, f - s) / 48.0, 1.0);
    };
    const double levelLeft = levelAbove96Db (left);
    const double levelRight = levelAbove96Db (right);
    const double transientLeft = transient (m_slowLeft, m_fastLeft, levelLeft);
    const double transientRight = transient (m_slowRight, m_fastRight, levelRight);

    // The low-pass opens on transients; recomputed once per millisecond.
    if (++m_updateCounter >= m_updatePeriod)
    {
        // Averaging two strengths in 0..1 keeps the cutoff between the resting and the open
        // frequency.
        m_lowPass.setFrequency (m_baseFrequency + (m_openFrequency - m_baseFrequency) * (transientLeft + transientRight) / 2.0);
        m_updateCounter = 0;
    }

    const double leftTime = m_leftCombTime.next (m_combBase + (m_combTop - m_combBase) * transientLeft);
    const double rightTime = m_rightCombTime.next (m_combBase + (m_combTop - m_combBase) * transientRight);
    // The times are crossed: each channel passes one comb timed by its own transients and one
    // timed by the other channel's.
    m_combs[0].setDelayMs (leftTime);
    m_combs[3].setDelayMs (leftTime);
    m_combs[1].setDelayMs (rightTime);
    m_combs[2].setDelayMs (rightTime);
    m_combs[0].process (left);
    m_combs[2].process (left);
    m_combs[1].process (right);
    m_combs[3].process (right);

    // Drawn once per sample pair, so a gain ramp advances at the sample rate and both channels get
    // the same value.
    const double g = m_outputGain.nextGain();
    left *= g;
    right *= g;
    // Flushing is off here; inside the bit-crusher, VerodDspBase::processBuffer() already holds a
    // ScopedNoDenormals around the call.
    left = m_lowPass.process (left, 0, false);
    right = m_lowPass.process (right, 1, false);
}
