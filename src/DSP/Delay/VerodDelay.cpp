#include "DSP/Delay/VerodDelay.h"

#include "Core/Util/BufferSize.h"
#include "Core/Util/ResidentMemory.h"

#include <algorithm>
#include <cmath>

VerodDelay::VerodDelay()
{
    m_ducker.setRatio (10.0);
    m_ducker.setKneeFactor (0.0);
    m_ducker.setThreshold (0.0);
    m_ducker.setAmount (1.0);
    m_ducker.setDirection (0);
    m_ducker.setTimes (0.0, 90.0, 10.0);
}

void VerodDelay::setPlayhead (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    // Sync rates keep the tempo that was current when the note length was last chosen.
    if (! position)
        return;
    m_leftTempo.setPosition (*position);
    m_rightTempo.setPosition (*position);
}

void VerodDelay::reset()
{
    // Clearing lines of several megabytes would take the audio thread's block: the old
    // content stays but is never read again.
    m_samplesSinceReset = 0;
}

void VerodDelay::setLTime (float ms)
{
    m_leftTime = ms;
    updateDelayValues();
}

void VerodDelay::setRTime (float ms)
{
    m_rightTime = ms;
    updateDelayValues();
}

void VerodDelay::setIsSynced (bool synced)
{
    m_isSynced = synced;
    updateDelayValues();
}

void VerodDelay::setSyncVal (SyncValue value, bool isLeft)
{
    auto& record = isLeft ? m_leftTempo : m_rightTempo;
    (isLeft ? m_leftSyncValue : m_rightSyncValue) = value;
    record.setNote (value);
    const double rate = 1.0 / (60.0 / record.bpm * record.bars * 4.0);
    (isLeft ? m_leftSyncRate : m_rightSyncRate) = static_cast<float> (rate);
    updateDelayValues();
}

void VerodDelay::setFeedback (float percent)
{
    m_feedback = percent / 100.0f;
    m_feedbackRamp.setCurrentAndTargetValue (m_feedback);
}

void VerodDelay::setLoCut (float hz)
{
    if (static_cast<double> (hz) != m_loCut.getFrequency())
        m_loCut.setFrequency (static_cast<double> (hz));
}

void VerodDelay::setHiCut (float hz)
{
    if (static_cast<double> (hz) != m_hiCut.getFrequency())
        m_hiCut.setFrequency (static_cast<double> (hz));
}

void VerodDelay::setDuckPct (float percent)
{
    m_ducker.setThreshold (static_cast<double> (percent) / 100.0 * -48.0);
}

float VerodDelay::clampToLine (const Line& line, float timeMs) const noexcept
{
    // The lines never grow after prepare: a time they cannot hold plays at the longest they can.
    const auto longestMs = static_cast<float> ((line.getMaximumDelayInSamples() - 1) / m_sampleRate * 1000.0);
    return std::min (timeMs, longestMs);
}

void VerodDelay::updateDelayValues()
{
    const float leftTarget = m_isSynced ? 1.0f / m_leftSyncRate * 1000.0f : m_leftTime;
    const float rightTarget = m_isSynced ? 1.0f / m_rightSyncRate * 1000.0f : m_rightTime;
    m_leftTimeRamp.setTargetValue (clampToLine (m_leftLine, leftTarget));
    m_rightTimeRamp.setTargetValue (clampToLine (m_rightLine, rightTarget));
}

void VerodDelay::initialize (const juce::dsp::ProcessSpec& spec)
{
    VerodDspBase::initialize (spec);
    // Each line holds the longest echo it was set up for, at the rate prepared and no more, so no
    // parameter change on the audio thread ever reallocates it.
    const auto longest = static_cast<int> (std::ceil (m_longestEchoSeconds * spec.sampleRate)) + 1;
    for (auto* line : { &m_leftLine, &m_rightLine })
    {
        if (line->getMaximumDelayInSamples() != longest)
            line->setMaximumDelayInSamples (longest);
        line->prepare();
    }
    m_ducker.init (spec.sampleRate);
    m_loCut.prepare (spec.sampleRate);
    m_hiCut.prepare (spec.sampleRate);
    Verod::Core::Util::setSizeOrEmpty (m_sidechain, static_cast<int> (spec.numChannels), static_cast<int> (spec.maximumBlockSize), false);
    Verod::Core::Util::makeResident (m_sidechain);
    m_leftTempo.sampleRate = spec.sampleRate;
    m_rightTempo.sampleRate = spec.sampleRate;
    const auto rampLength = static_cast<int> (std::floor (spec.sampleRate * 0.05));
    m_leftTimeRamp.reset (rampLength);
    m_rightTimeRamp.reset (rampLength);
    // A time set before the first prepare was held to the lines of that moment.
    updateDelayValues();
    m_leftTimeRamp.setCurrentAndTargetValue (m_leftTimeRamp.getTargetValue());
    m_rightTimeRamp.setCurrentAndTargetValue (m_rightTimeRamp.getTargetValue());
}

void VerodDelay::doEffect (juce::AudioBuffer<float>& buffer)
{
    renderBlock (buffer);
}

void VerodDelay::renderBlock (juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels == 0)
        return;

    m_sidechain.setSize (numChannels, numSamples, false, false, true);
    for (int c = 0; c < numChannels; ++c)
        m_sidechain.copyFrom (c, 0, buffer, c, 0, numSamples);

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (numChannels > 1 ? 1 : 0);
    const float* sideLeft = m_sidechain.getReadPointer (0);
    const float* sideRight = m_sidechain.getReadPointer (numChannels > 1 ? 1 : 0);
    const double rate = m_sampleRate;

    // Ramps at rest return their target without a step, so what follows from it is worked out
    // once for the block.
    auto delayFor = [rate] (float timeMs) { return static_cast<float> (std::floor (static_cast<double> (timeMs * 0.001f) * rate)); };
    const bool timesMove = m_leftTimeRamp.isSmoothing() || m_rightTimeRamp.isSmoothing();
    float delayLeft = delayFor (m_leftTimeRamp.getTargetValue());
    float delayRight = delayFor (m_rightTimeRamp.getTargetValue());
    const bool feedbackMoves = m_feedbackRamp.isSmoothing();
    const double restingFeedback = static_cast<double> (m_feedbackRamp.getTargetValue());

    // The ducker works on runs of the wet pair after the lines: what it does to the echoes never
    // reaches the feedback path.
    constexpr int k_run = k_duckerRun;
    double* wetLefts = m_wetLefts.data();
    double* wetRights = m_wetRights.data();
    double* detections = m_detections.data();
    for (int done = 0; done < numSamples; done += k_run)
    {
        const int count = std::min (k_run, numSamples - done);
        for (int i = 0; i < count; ++i)
        {
            const int n = done + i;
            if (timesMove)
            {
                delayLeft = delayFor (m_leftTimeRamp.getNextValue());
                delayRight = delayFor (m_rightTimeRamp.getNextValue());
            }
            float delayedLeft = m_leftLine.popSample (delayLeft);
            float delayedRight = m_rightLine.popSample (delayRight);
            // Whole-sample delays read exactly the sample written that long ago; one written
            // before the last reset counts as silence.
            if (m_samplesSinceReset < k_neverReset)
            {
                if (static_cast<std::int64_t> (delayLeft) >= m_samplesSinceReset)
                    delayedLeft = 0.0f;
                if (static_cast<std::int64_t> (delayRight) >= m_samplesSinceReset)
                    delayedRight = 0.0f;
                ++m_samplesSinceReset;
            }

            const double wetLeft = m_hiCut.process (m_loCut.process (static_cast<double> (delayedLeft), 0), 0);
            const double wetRight = m_hiCut.process (m_loCut.process (static_cast<double> (delayedRight), 1), 1);

            const double feedback = feedbackMoves ? static_cast<double> (m_feedbackRamp.getNextValue()) : restingFeedback;
            const double inLeft = static_cast<double> (left[n]);
            const double inRight = static_cast<double> (right[n]);
            if (m_mode == 1)
            {
                m_leftLine.pushSample (static_cast<float> (wetRight * feedback + (inLeft + inRight)));
                m_rightLine.pushSample (static_cast<float> (wetLeft));
            }
            else
            {
                m_leftLine.pushSample (static_cast<float> (wetLeft * feedback + inLeft));
                m_rightLine.pushSample (static_cast<float> (wetRight * feedback + inRight));
            }

            wetLefts[i] = wetLeft;
            wetRights[i] = wetRight;
            detections[i] = std::abs (static_cast<double> (sideLeft[n])) + 0.5 * std::abs (static_cast<double> (sideRight[n]));
        }

        m_ducker.processBlock (wetLefts, wetRights, detections, count);
        for (int i = 0; i < count; ++i)
        {
            left[done + i] = static_cast<float> (wetLefts[i]);
            right[done + i] = static_cast<float> (wetRights[i]);
        }
    }
}
