/*
 * Delays audio in place by a time that an LFO or smoothed noise sweeps. renderBlock() takes the
 * sample position from the host or its own counter and, run by run, works out the LFO delays,
 * shortens them on onsets if asked, low-passes them and hands them to the delay line. The phase
 * comes from the absolute position, so modulators with the same position and rate stay in step. A
 * changed free rate, rate scale or sync switch counts only after updateRates().
 */
#include "DSP/Modulation/PitchModulator.h"

#include "DSP/Blocks/Levels.h"
#include "Platform/Avx2Clones.h"

#include <cmath>

PitchModulator::PitchModulator()
{
    onReset = [this] { clearLine(); };
    m_tempo.setNote (m_syncValue);
}

void PitchModulator::setDepth (float depth)
{
    m_depth = depth;
    // The target is the delay at the top of the sweep, not its width: a range of 3 to 11 ms at
    // depth 0.5 gives 7 ms. It depends on the range, which is why setDelayRange() ends by setting
    // the depth again.
    m_depthMs.setTargetValue (static_cast<double> (m_minDelayMs + (m_maxDelayMs - m_minDelayMs) * m_depth));
}

void PitchModulator::setDelayRange (float minMs, float maxMs)
{
    m_minDelayMs = minMs;
    m_maxDelayMs = maxMs;
    setDepth (m_depth);
}

void PitchModulator::updateRates()
{
    const auto base = m_isSynced ? m_syncRateHz : m_freeRateHz;
    // The rate never falls below 0.5 Hz, synced or not. At 2 Hz and 48 kHz the increment is
    // 1/24000 cycle per sample, and the delay smoother sits at its 4 Hz floor; at 10 Hz it opens
    // to 20 Hz.
    const auto rate = static_cast<double> (std::max (0.5f, m_rateScale * static_cast<float> (base)));
    m_increment = rate / m_rate;
    m_incrementValue.setTargetValue (m_increment);
    m_rateValue.setTargetValue (rate);
    m_noiseSmoother.setFrequency (0.5 * rate);
    m_delaySmoother.setFrequency (std::max (4.0, 2.0 * rate));
}

void PitchModulator::setSyncValue (SyncValue value)
{
    m_syncValue = value;
    m_tempo.setNote (value);
    m_syncRateHz = m_tempo.bpm / (240.0 * m_tempo.bars);
    updateRates();
}

void PitchModulator::setPlayhead (const juce::AudioPlayHead::PositionInfo& position)
{
    m_hostPosition = position;
    m_tempo.setPosition (position);
    m_syncRateHz = m_tempo.bpm / (240.0 * m_tempo.bars);
    updateRates();
}

void PitchModulator::initialize (const juce::dsp::ProcessSpec& spec)
{
    m_line.prepare (spec);
    m_lineChannels = static_cast<int> (spec.numChannels);
    m_line.reset();
    m_rate = spec.sampleRate;

    const auto glide = static_cast<int> (std::floor (0.2 * spec.sampleRate));
    for (auto* value : { &m_depthMs, &m_incrementValue, &m_rateValue, &m_rateNormalise, &m_phaseOffset })
        value->reset (glide);

    m_delaySmoother.prepare (spec.sampleRate);
    m_noiseSmoother.prepare (spec.sampleRate);
    m_tempo.sampleRate = spec.sampleRate;
    m_freeRateHz = static_cast<double> (static_cast<float> (m_freeRateHz));
    updateRates();
    m_slowFollower.prepare (spec.sampleRate);
    m_fastFollower.prepare (spec.sampleRate);
}

double PitchModulator::noiseAt (std::int64_t samplePosition) const noexcept
{
    // A hash of the position rather than a stateful generator: the noise follows the timeline.
    auto h = static_cast<std::uint32_t> (samplePosition) * 1759714717u
             + static_cast<std::uint32_t> (std::floor (m_noiseSeed * 48000.0));
    h ^= h >> 8;
    h = (h * 3039394381u) ^ ((h << 8) * 3039394381u);
    h *= 458671337u;
    h ^= h >> 8;
    // Scales the hash to -1 up to just under 1. Only the low 32 bits of the position enter, so the
    // noise repeats after 2^32 samples.
    return (h * 2.3283064365386963e-10 - 0.5) * 2.0;
}

// Steps the noise filter and the depth glide by one sample, so it must run once per sample, in
// order. The tanh drives the smoothed noise towards -1 or 1: with 8 ms between minimum and depth
// at 2 Hz, s = 0 adds 8 ms and s near 1 almost 16 ms.
double PitchModulator::noiseDelayMs (std::int64_t samplePosition)
{
    const double minMs = static_cast<double> (m_minDelayMs);
    const double smoothed = m_noiseSmoother.process (noiseAt (samplePosition), 0);
    const double s = std::tanh (100.0 * smoothed);
    const double depth = m_depthMs.getNextValue();
    return minMs + (depth - minMs) * 2.0 * (s + 1.0) / m_rateValue.getTargetValue();
}

VEROD_AVX2_CLONES void PitchModulator::lfoDelaysMs (std::int64_t start, int count, double* delaysMs)
{
    if (m_shapeChoice == 3)
    {
        for (int i = 0; i < count; ++i)
            delaysMs[i] = noiseDelayMs (start + i);
        return;
    }

    // The periodic shapes read only the glides' targets, which hold still through a block.
    const double increment = m_incrementValue.getTargetValue();
    const double offset = m_phaseOffset.getTargetValue();
    const double minMs = static_cast<double> (m_minDelayMs);
    const double span = m_depthMs.getTargetValue() - minMs;
    // With a normalisation weight of 1 the sweep narrows in proportion to the rate.
    const double w = m_rateNormalise.getTargetValue();
    const double rateWeight = m_rateValue.getTargetValue() * w + 1.0 - w;
    const int shape = m_shape;
    for (int i = 0; i < count; ++i)
    {
        double phase = increment * static_cast<double> (start + i);
        phase -= std::floor (phase);
        // The single subtraction wraps the phase only for offsets from 0 to 1.
        auto u = static_cast<float> (phase + offset);
        if (u > 1.0f)
            u -= 1.0f;

        // The sine's argument is shifted into -pi..pi, where the approximation holds. Shape 1
        // starts the cycle at 1 and reaches -1 at u = 0.5; shape 2 is its mirror image.
        double v = 0.0;
        if (shape == 0)
            v = static_cast<double> (juce::dsp::FastMathApproximations::sin (juce::MathConstants<float>::twoPi * u - juce::MathConstants<float>::pi));
        else if (shape == 1)
            v = 1.0 - 8.0 * static_cast<double> (u - u * u);
        else if (shape == 2)
            v = 8.0 * static_cast<double> (u - u * u) - 1.0;

        // With a minimum of 3 ms, a span of 8 ms and a weight of 2, v = -1 gives 3 ms and v = 1
        // gives 7 ms.
        delaysMs[i] = minMs + (v + 1.0) * 0.5 * span / rateWeight;
    }
}

void PitchModulator::processBuffer (juce::AudioBuffer<float>& buffer)
{
    renderBlock (buffer);
}

void PitchModulator::renderBlock (juce::AudioBuffer<float>& buffer)
{
    const int numChannels = std::min (buffer.getNumChannels(), m_lineChannels);
    const int numSamples = buffer.getNumSamples();

    // Sub-blocks of one host block see the same position: if 512 samples come in two halves, the
    // first takes position P and the second goes on from P + 256. Stopping sets the remembered
    // position to -1, so the next start takes the host's again even if it has not moved.
    if (m_hostPosition.getIsPlaying())
    {
        const auto hostPosition = m_hostPosition.getTimeInSamples().orFallback (0);
        if (hostPosition != m_lastHostPosition)
        {
            m_position = hostPosition;
            m_lastHostPosition = hostPosition;
        }
    }
    else
    {
        m_lastHostPosition = -1;
    }
    const std::int64_t start = m_position;

    // The delays of a run first (the LFO and its smoothing are serial), then each channel's line
    // through the run with interpolators shared by the channels.
    SweptDelayLine::Taps taps;
    for (int done = 0; done < numSamples; done += SweptDelayLine::k_maxRun)
    {
        const int count = std::min (SweptDelayLine::k_maxRun, numSamples - done);
        float delays[SweptDelayLine::k_maxRun];
        double lfoMs[SweptDelayLine::k_maxRun];
        lfoDelaysMs (start + done, count, lfoMs);
        for (int i = 0; i < count; ++i)
        {
            const int n = done + i;
            double delay = lfoMs[i];

            // Reads the input of this run before the line works on it. A fast follower 12 above
            // the slow one halves the whole delay, minimum included; 24 or more brings it to zero.
            if (m_useDynamics && numChannels > 0)
            {
                const float left = buffer.getSample (0, n);
                const float right = buffer.getSample (numChannels > 1 ? 1 : 0, n);
                const double level = ZuzevUvi::Dsp::levelAbove96Db (static_cast<double> (std::abs (left) + std::abs (right)) * 0.5);
                const double slow = m_slowFollower.next (level);
                const double fast = m_fastFollower.next (level);
                delay *= 1.0 - std::min (std::max (0.0, fast - slow) / 24.0, 1.0);
            }

            const double smoothedDelay = m_delaySmoother.process (delay, 0);
            m_delayMs = static_cast<float> (smoothedDelay);
            delays[i] = static_cast<float> (juce::jlimit (0.0, static_cast<double> (k_maxDelaySamples), smoothedDelay * 0.001 * m_rate));
        }

        if (numChannels == 0)
            continue;
        m_line.computeTaps (delays, count, taps);
        for (int c = 0; c < numChannels; ++c)
            m_line.processFeedback (c, buffer.getWritePointer (c) + done, taps, m_feedback);
    }

    // The own counter always runs on, so the LFO moves even when the host position stands still.
    m_position = start + numSamples;
}
