/*
 * Colours a block in four stages: shelves tilt the spectrum, the selected model distorts it,
 * opposite shelves tilt it back, and a feedback comb and a transient-dependent blend finish it.
 * The setters for feedback, frequency and dynamics only set ramp targets, which
 * processCombAndBlend then follows sample by sample. Drive and tone go straight to the models and
 * shelves. The work is done in short runs, with the models' output held in stack buffers while the
 * block keeps the signal to blend with.
 */
#include "DSP/Saturation/VerodSaturation.h"

#include "DSP/Blocks/Levels.h"
#include "Platform/Avx2Clones.h"

#include <algorithm>
#include <cmath>

void VerodSaturation::setMode (int mode)
{
    m_mode = mode;
    m_dirt.setMode (mode);
    // The model coming in gets the current drive.
    setDrive (m_driveFraction * 100.0f);
}

// The fraction is kept so that setMode can send the same drive again.
void VerodSaturation::setDrive (float percent)
{
    m_driveFraction = percent / 100.0f;
    m_dirt.setIntensity (static_cast<double> (percent));
}

void VerodSaturation::setFeedback (float percent)
{
    m_feedbackLeft.setTargetValue (percent / 100.0f);
    m_feedbackRight.setTargetValue (percent / 100.0f);
}

// Turns the comb's pitch into its period in samples: 100 Hz at 48 kHz is a delay of 480. The
// sample rate is read at the time of the call, so it must be known first, and hz must be above
// zero.
void VerodSaturation::setFrequency (float hz)
{
    m_delayTime.setTargetValue (static_cast<float> (m_sampleRate) / hz);
}

void VerodSaturation::setDynamics (float percent)
{
    m_dynamics.setTargetValue (percent / 100.0f);
}

// 50 % is neutral. At 75 % g is 5, so the models get 5 dB more lows and 5 dB less highs, and the
// shelves after them do the reverse. Tone thus mainly decides which part of the spectrum distorts;
// the four gains must keep their opposite signs.
void VerodSaturation::setTone (float percent)
{
    const float g = ((percent / 100.0f) - 0.5f) * 2.0f * 10.0f;
    m_preHighShelf.setGainDb (static_cast<double> (-g));
    m_preLowShelf.setGainDb (static_cast<double> (g));
    m_deHighShelf.setGainDb (static_cast<double> (g));
    m_deLowShelf.setGainDb (static_cast<double> (-g));
}

void VerodSaturation::initialize (const juce::dsp::ProcessSpec& spec)
{
    VerodDspBase::initialize (spec);
    // Half a second is the period of 2 Hz, the lowest comb frequency that fits; longer delays are
    // clamped while processing.
    m_feedbackDelay.setMaximumDelayInSamples (static_cast<int> (std::ceil (0.5 * spec.sampleRate)));
    m_feedbackDelay.prepare (2);
    // 20 ms, which is 960 samples at 48 kHz.
    const auto rampLength = static_cast<int> (std::floor (0.02 * spec.sampleRate));
    for (auto* ramp : { &m_feedbackLeft, &m_feedbackRight, &m_delayTime, &m_dynamics })
        ramp->reset (rampLength);
    // The models take runs of up to k_dirtRun samples, whatever the host's blocks.
    m_dirt.prepare ({ spec.sampleRate, std::max<juce::uint32> (spec.maximumBlockSize, k_dirtRun), spec.numChannels });
    m_slowFollower.prepare (spec.sampleRate);
    m_fastFollower.prepare (spec.sampleRate);
    for (auto* shelf : { &m_preHighShelf, &m_preLowShelf, &m_deHighShelf, &m_deLowShelf })
        shelf->prepare (spec.sampleRate);
}

void VerodSaturation::doEffect (juce::AudioBuffer<float>& buffer)
{
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();
    if (numChannels == 0)
        return;

    // The tilt is done in place, so both the models and the later blend see the tilted signal.
    for (int c = 0; c < numChannels; ++c)
    {
        float* samples = buffer.getWritePointer (c);
        for (int n = 0; n < numSamples; ++n)
            samples[n] = static_cast<float> (m_preLowShelf.process (m_preHighShelf.process (static_cast<double> (samples[n]), c), c));
    }

    float* left = buffer.getWritePointer (0);
    // A mono block uses its one channel for both sides, so the models still get two channels.
    float* right = buffer.getWritePointer (numChannels > 1 ? 1 : 0);
    const auto maxDelay = static_cast<float> (m_feedbackDelay.getMaximumDelayInSamples());

    for (int done = 0; done < numSamples; done += k_dirtRun)
    {
        const int count = std::min (k_dirtRun, numSamples - done);
        // Nothing of the comb flows back into the models, so they take a run of samples at once,
        // exactly as they would one stereo sample at a time.
        float dirtLeft[k_dirtRun], dirtRight[k_dirtRun];
        std::copy (left + done, left + done + count, dirtLeft);
        std::copy (right + done, right + done + count, dirtRight);
        float* dirtChannels[2] = { dirtLeft, dirtRight };
        m_dirt.processAsSingleSamples (dirtChannels, 2, count);

        processCombAndBlend (left + done, right + done, dirtLeft, dirtRight, count, maxDelay);
    }
}

// Computes y = x - feedback * y delayed by the comb's period. An impulse of 1 with a feedback of
// 0.5 returns as -0.5 after one period and 0.25 after two; at a feedback of 1 it would not decay.
VEROD_AVX2_CLONES void VerodSaturation::processCombAndBlend (float* left, float* right, const float* dirtLeft, const float* dirtRight, int count, float maxDelay) noexcept
{
    // Ramps at rest return their target without a step: those are read once for the run.
    const bool delayMoves = m_delayTime.isSmoothing();
    const bool feedbackMoves = m_feedbackLeft.isSmoothing() || m_feedbackRight.isSmoothing();
    const bool dynamicsMoves = m_dynamics.isSmoothing();
    if (! delayMoves)
    {
        const float delay = juce::jlimit (0.0f, maxDelay, m_delayTime.getTargetValue());
        // A NaN delay keeps the previous one.
        if (delay >= 0.0f)
            m_feedbackDelay.setDelay (delay);
    }
    const auto restingFeedbackLeft = static_cast<double> (m_feedbackLeft.getTargetValue());
    const auto restingFeedbackRight = static_cast<double> (m_feedbackRight.getTargetValue());
    const auto restingDynamics = static_cast<double> (m_dynamics.getTargetValue());

    for (int i = 0; i < count; ++i)
    {
        // Both inputs are read before either output is written, because left and right may be the
        // same memory.
        const float inLeft = left[i];
        const float inRight = right[i];
        const auto inLeftWide = static_cast<double> (inLeft), inRightWide = static_cast<double> (inRight);

        const double deLeft = m_deLowShelf.process (m_deHighShelf.process (static_cast<double> (dirtLeft[i]), 0), 0);
        const double deRight = m_deLowShelf.process (m_deHighShelf.process (static_cast<double> (dirtRight[i]), 1), 1);

        if (delayMoves)
        {
            const float delay = juce::jlimit (0.0f, maxDelay, m_delayTime.getNextValue());
            if (delay >= 0.0f)
                m_feedbackDelay.setDelay (delay);
        }
        // The delayed value has to be popped before the push, since the new y that goes into the
        // line depends on it.
        const double delayedLeft = static_cast<double> (m_feedbackDelay.popWhole (0));
        const double delayedRight = static_cast<double> (m_feedbackDelay.popWhole (1));

        const double feedbackLeft = feedbackMoves ? static_cast<double> (m_feedbackLeft.getNextValue()) : restingFeedbackLeft;
        const double yLeft = deLeft - delayedLeft;
        m_feedbackDelay.pushSample (0, static_cast<float> (feedbackLeft * yLeft));
        const double feedbackRight = feedbackMoves ? static_cast<double> (m_feedbackRight.getNextValue()) : restingFeedbackRight;
        const double yRight = deRight - delayedRight;
        m_feedbackDelay.pushSample (1, static_cast<float> (feedbackRight * yRight));

        const double level = ZuzevUvi::Dsp::levelAbove96Db (static_cast<double> (std::abs (inLeft) + std::abs (inRight)) * 0.5);
        // The gap between the two followers marks an onset: a gap of 12 gives a transient weight
        // of 0.5, and 24 or more gives 1.
        const double slow = m_slowFollower.next (level);
        const double fast = m_fastFollower.next (level);
        // The weight is used in single precision.
        const auto transient = static_cast<double> (static_cast<float> (std::min (std::max (fast - slow, 0.0) / 24.0, 1.0)));

        const double dynamics = dynamicsMoves ? static_cast<double> (m_dynamics.getNextValue()) : restingDynamics;
        // Dynamics at 0 passes the comb's output alone; at 1 the distortion is heard on onsets and
        // the input in steady passages. With dynamics and transient both at 0.5, the mix is 0.75
        // of y and 0.25 of the input.
        left[i] = static_cast<float> (yLeft * (1.0 - dynamics) + (yLeft * transient + inLeftWide * (1.0 - transient)) * dynamics);
        right[i] = static_cast<float> (yRight * (1.0 - dynamics) + (yRight * transient + inRightWide * (1.0 - transient)) * dynamics);
    }
}
