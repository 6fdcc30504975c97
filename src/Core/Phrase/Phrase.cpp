/*
 * Advances a step position sample by sample and turns it into MIDI notes and LFO values. Changing
 * a step or the step count rebuilds reversed and mirrored copies of the pattern, so playback in
 * either direction is a plain lookup. start and stop only set a state that the next process call
 * acts on. That call derives increments from the tempo, computes a swung and wrapped position for
 * each sample it plays, writes LFO values and then notes from it, and carries the phases into the
 * next block. initialize must have sized the LFO buffers for the block beforehand.
 */
#include "Core/Phrase/Phrase.h"

#include "Core/Error.h"

#include <algorithm>
#include <cmath>

namespace Verod::Core::Phrase
{
namespace
{
// Indexed by SyncRate in enum order; Whole (15) has no entry and gets its 1.0 from the fallback in
// barsPerStep.
constexpr std::array<double, 15> k_barsPerSyncStep { 1.0 / 48.0, 1.0 / 32.0, 3.0 / 64.0, 1.0 / 24.0, 1.0 / 16.0,
                                                      3.0 / 32.0, 1.0 / 12.0, 1.0 / 8.0,  3.0 / 16.0, 1.0 / 6.0,
                                                      1.0 / 4.0,  3.0 / 8.0,  1.0 / 3.0,  1.0 / 2.0,  3.0 / 4.0 };
constexpr std::array<double, 5> k_barsPerReTrigger { 0.25, 0.5, 1.0, 2.0, 4.0 };

double barsPerStep(SyncRate rate)
{
    const auto index = static_cast<int>(rate);
    return index >= 0 && index < static_cast<int>(k_barsPerSyncStep.size()) ? k_barsPerSyncStep[static_cast<size_t>(index)]
                                                                              : 1.0;
}

double barsPerReTrigger(ReTriggerRate rate)
{
    const auto index = static_cast<int>(rate);
    return index >= 0 && index < static_cast<int>(k_barsPerReTrigger.size())
               ? k_barsPerReTrigger[static_cast<size_t>(index)]
               : 1.0;
}

bool isNote(int value) { return value != Phrase::k_rest && value != Phrase::k_hold; }

// Keeps 0 at 0 and 1 at 1 for any curve from 0 to 1. At curve 0.5 the exponent is 1 and the result
// is t; at 1.0 it is 32, so the rise comes late; at 0.0 the mirrored form rises early.
double curveShape(double t, double curve)
{
    const double k = 2.0 * (curve - 0.5);
    if (curve > 0.5)
        return std::pow(t, std::pow(2.0, 5.0 * k));
    return 1.0 - std::pow(1.0 - t, std::pow(2.0, -5.0 * k));
}
} // namespace

Phrase::Phrase()
{
    m_keyForSteps.fill(k_rest);
}

void Phrase::setRateMs(double rateMs)
{
    CORE_ASSERT(rateMs > 0.0);
    m_rateMs = rateMs;
}

void Phrase::setNumStepsUsed(int numSteps)
{
    CORE_ASSERT(numSteps >= 0 && numSteps <= Constants::k_numPhraseSteps);
    m_numStepsUsed.store(numSteps);
    // The reversed and mirrored copies turn around the step count, so a new count needs a rebuild
    // too.
    rebuildStepArrays();
}

void Phrase::setKeyForStep(int stepIndex, int note)
{
    CORE_ASSERT(stepIndex >= 0 && stepIndex < Constants::k_numPhraseSteps);
    m_keyForSteps[static_cast<size_t>(stepIndex)] = note;
    rebuildStepArrays();
}

void Phrase::setSwingPct(float swingPct)
{
    CORE_ASSERT(swingPct >= -100.0f && swingPct <= 100.0f);
    // 0 percent gives centre 1.0 and skew 1.0, which leaves positions unchanged; 100 gives centre
    // 0.5 and skew 0.5. The asserted range keeps the centre between 0.5 and 1.5, so the logarithm
    // below is finite and never zero.
    m_swingCentre = 1.0 - static_cast<double>(swingPct) / 200.0;
    // The skew that maps the middle of the 0..2 range onto the centre.
    m_swingSkew = std::log(0.5) / std::log(m_swingCentre / 2.0);
}

void Phrase::rebuildStepArrays() noexcept
{
    const int numSteps = m_numStepsUsed.load();
    const int total = Constants::k_numPhraseSteps;

    // Backward: a note and the holds after it swap places, so read backwards the note still
    // starts its held stretch.
    auto& backward = m_keyForStepsBackward;
    backward = m_keyForSteps;
    for (int i = 0; i < total;)
    {
        int runEnd = i + 1;
        if (isNote(backward[static_cast<size_t>(i)]))
            while (runEnd < total && backward[static_cast<size_t>(runEnd)] == k_hold)
                ++runEnd;
        // With four steps, 60, hold, rest, 62 becomes hold, 60, rest, 62 here, and the last
        // reversal makes it 62, rest, 60, hold.
        if (runEnd - i > 1)
            std::reverse(backward.begin() + i, backward.begin() + runEnd);
        i = runEnd;
    }
    std::reverse(backward.begin(), backward.begin() + numSteps);

    // Pendulum: the pattern, then its mirror; in the mirrored half each note goes back in
    // front of the holds that follow it when heard.
    auto& forward = m_keyForStepsPendulumForward;
    for (int i = 0; i < numSteps; ++i)
    {
        forward[static_cast<size_t>(i)] = m_keyForSteps[static_cast<size_t>(i)];
        forward[static_cast<size_t>(2 * numSteps - 1 - i)] = m_keyForSteps[static_cast<size_t>(i)];
    }
    // Scans from the end because a mirrored note stands behind its own holds. For 60, hold, rest,
    // 62 the mirror is 62, rest, hold, 60 and becomes 62, rest, 60, hold. The bound at numSteps
    // keeps a run from reaching into the unmirrored half.
    for (int j = 2 * numSteps - 1; j >= numSteps + 1;)
    {
        int runStart = j;
        if (isNote(forward[static_cast<size_t>(j)]))
            while (runStart - 1 >= numSteps && forward[static_cast<size_t>(runStart - 1)] == k_hold)
                --runStart;
        if (runStart < j)
            std::reverse(forward.begin() + runStart, forward.begin() + j + 1);
        j = runStart - 1;
    }

    auto& pendulumBackward = m_keyForStepsPendulumBackward;
    for (int i = 0; i < numSteps; ++i)
    {
        pendulumBackward[static_cast<size_t>(i)] = forward[static_cast<size_t>(numSteps + i)];
        pendulumBackward[static_cast<size_t>(numSteps + i)] = forward[static_cast<size_t>(i)];
    }
}

void Phrase::registerLfoState(const juce::Identifier& lfoId)
{
    CORE_ASSERT(!m_lfos.count(lfoId));
    m_lfos.emplace(lfoId, LfoInfo {});
}

void Phrase::setLfoEnabled(const juce::Identifier& lfoId, bool enabled)
{
    auto it = m_lfos.find(lfoId);
    CORE_ASSERT(it != m_lfos.end());
    it->second.Enabled = enabled;
}

void Phrase::setLfoNodeInfo(const juce::Identifier& lfoId, const std::array<LfoPosInfo, k_numLfoNodes>& nodes)
{
    auto it = m_lfos.find(lfoId);
    CORE_ASSERT(it != m_lfos.end());
    it->second.Nodes = nodes;
}

std::optional<float> Phrase::getLfoValForSampleIndex(const juce::Identifier& lfoId, int sampleIndex) const
{
    const LfoInfo& lfo = m_lfos.at(lfoId);
    if (!lfo.Enabled)
        return std::nullopt;
    CORE_ASSERT(sampleIndex >= 0 && sampleIndex < (int)lfo.ParamChangeBuffer.size());
    // A phrase that ended by itself holds its final value at every sample of the blocks after.
    const float value = m_playState == PlayState::Idle ? lfo.FinalValue
                                                        : lfo.ParamChangeBuffer[static_cast<size_t>(sampleIndex)];
    // Samples that process left at its -1 fill become "no value" here, so only the upper end still
    // needs a limit.
    if (value < 0.0f)
        return std::nullopt;
    return std::min(value, 1.0f);
}

std::optional<float> Phrase::getLowestLfoValue(const juce::Identifier& lfoId) const noexcept
{
    const auto it = m_lfos.find(lfoId);
    if (it == m_lfos.end() || !it->second.Enabled)
        return std::nullopt;
    // The curve runs between the values of the nodes up to the first inactive one, and each
    // segment's shape keeps it between its two ends.
    const auto& nodes = it->second.Nodes;
    // The first node counts whether or not it is marked active, because evaluateLfo starts from it
    // without looking at the flag.
    float lowest = nodes.front().Val;
    for (size_t k = 1; k < nodes.size() && nodes[k].Active; ++k)
        lowest = std::min(lowest, nodes[k].Val);
    return std::clamp(lowest, 0.0f, 1.0f);
}

void Phrase::initialize(double sampleRate, int blockSize)
{
    m_sampleRate = sampleRate;
    // An LFO registered after this call keeps its default 512 slots, so registration has to come
    // first for longer blocks.
    for (auto& [id, lfo] : m_lfos)
        lfo.ParamChangeBuffer.resize(static_cast<size_t>(std::max(blockSize, 0)), 0.0f);
}

int Phrase::loopLength() const noexcept
{
    const int numSteps = m_numStepsUsed.load();
    return m_isPendulum ? 2 * numSteps : numSteps;
}

void Phrase::computeTimingVariables(double bpm, double ppqPosition) noexcept
{
    if (!m_isSynced)
        m_stepIncrement = 1.0 / (m_rateMs * 0.001 * m_sampleRate);

    const double stepBars = barsPerStep(m_syncRate);
    const double reTriggerBars = barsPerReTrigger(m_reTriggerRate);
    // Only a starting phrase reads the host position; later blocks advance by the increments
    // alone. A position of 1.125 beats is 0.28125 bars, which is 4.5 sixteenth steps, so the step
    // phase becomes 0.5.
    if (m_playState == PlayState::Starting)
    {
        const double bars = ppqPosition * 0.25;
        if (m_isSynced)
            m_stepPhase = std::fmod(bars, stepBars) / stepBars;
        m_reTriggerPhase = std::fmod(bars, reTriggerBars) / reTriggerBars;
    }

    const double samplesPerBeat = m_sampleRate * 60.0 / bpm;
    // A tempo of 0 makes the beat infinitely long and the increments 0, so a synced phrase stands
    // still; a negative tempo keeps the previous increments.
    if (samplesPerBeat > 0.0)
    {
        const double barsPerSample = 0.25 / samplesPerBeat;
        if (m_isSynced)
            m_stepIncrement = barsPerSample / stepBars;
        m_reTriggerIncrement = barsPerSample / reTriggerBars;
    }
}

// Bends time inside each pair of steps while the pair's ends stay fixed, so swing never changes
// the pattern's length in whole pairs. At 100 percent q = 3 gives 2 + 2 * 0.5^2 = 2.5: the second
// step of the pair is not reached until q is about 3.41.
double Phrase::applySwing(double q) const noexcept
{
    int pairStart = 0;
    if (q > 2.0)
    {
        pairStart = static_cast<int>(q);
        if (pairStart % 2 != 0)
            --pairStart;
    }
    const double proportion = std::clamp((q - pairStart) / 2.0, 0.0, 1.0);
    return pairStart + 2.0 * std::pow(proportion, 1.0 / m_swingSkew);
}

float Phrase::evaluateLfo(const LfoInfo& lfo, double q) const noexcept
{
    const double steps = static_cast<double>(Constants::k_numPhraseSteps);
    const double used = m_numStepsUsed.load() / steps;
    // Node positions span all k_numPhraseSteps, not just the steps in use. Past the used part the
    // position folds back for the pendulum: with 8 steps used, q = 10 reads position 6 forward and
    // 2 backward.
    double x = q / steps;
    if (m_direction.load() == PlaybackDirection::Forward)
        x = x <= used ? x : 2.0 * used - x;
    else
        x = x <= used ? used - x : x - used;
    x = std::clamp(x, 0.0, 1.0);

    const auto& nodes = lfo.Nodes;
    double value = static_cast<double>(nodes.back().Val);
    for (size_t k = 1; k < nodes.size(); ++k)
    {
        const auto& a = nodes[k - 1];
        const auto& b = nodes[k];
        // The first inactive node ends the curve, which then holds the last value before it. The
        // search therefore expects active nodes first, in rising order of Pos.
        if (!b.Active)
        {
            value = static_cast<double>(a.Val);
            break;
        }
        if (x <= static_cast<double>(b.Pos))
        {
            // A zero-width segment or a position before the first node has no slope to follow:
            // the segment's end value stands in.
            const double width = static_cast<double>(b.Pos) - static_cast<double>(a.Pos);
            if (!(width > 0.0))
            {
                value = static_cast<double>(b.Val);
                break;
            }
            const double t = std::clamp((x - static_cast<double>(a.Pos)) / width, 0.0, 1.0);
            value = calcYNormForCurve(static_cast<double>(a.Val), static_cast<double>(b.Val), t, std::clamp(static_cast<double>(a.CurveVal), 0.0, 1.0));
            break;
        }
    }
    // A NaN would pass the negative test in getLfoValForSampleIndex and reach the caller as a
    // value.
    if (!std::isfinite(value))
        value = 0.0;
    return static_cast<float>(value);
}

double Phrase::calcYNormForCurve(double y0, double y1, double t, double curve)
{
    return y0 + (y1 - y0) * curveShape(t, curve);
}

void Phrase::writeLfoValues(double q, int index)
{
    for (auto& [id, info] : m_lfos)
    {
        if (!info.Enabled)
            continue;
        const int idx = index;
        CORE_ASSERT(idx >= 0 && idx < (int)info.ParamChangeBuffer.size());
        info.ParamChangeBuffer[static_cast<size_t>(idx)] = evaluateLfo(info, q);
        CORE_ASSERT(std::isfinite(info.ParamChangeBuffer[idx]));
    }
}

// The index is not checked here; outputNotes has already held it below loopLength, which doubles
// for the pendulum arrays.
int Phrase::stepValueAt(int index) const noexcept
{
    const auto i = static_cast<size_t>(index);
    if (m_direction.load() == PlaybackDirection::Forward)
        return m_isPendulum ? m_keyForStepsPendulumForward[i] : m_keyForSteps[i];
    return m_isPendulum ? m_keyForStepsPendulumBackward[i] : m_keyForStepsBackward[i];
}

void Phrase::addNoteOff(juce::MidiBuffer& midi, int position)
{
    midi.addEvent(juce::MidiMessage::noteOff(1, m_currentNote, 1.0f), position);
    m_currentNote = -1;
}

void Phrase::outputNotes(double q, double previous, int eventPosition, juce::MidiBuffer& midi)
{
    // The second test catches the loop's wrap: from 15.99 to 0.01 the floor falls, and in a
    // one-step loop it does not change at all.
    const bool newStep = std::floor(q) > std::floor(previous) || previous > q;
    if (newStep)
    {
        const int step = static_cast<int>(q);
        if (step >= 0 && step < loopLength())
        {
            const int value = stepValueAt(step);
            // A hold leaves the current note sounding, while a rest or a new note ends it. The
            // note-off is added before the note-on, so a repeated pitch is released and then
            // struck again at the same position.
            if (value != k_hold)
            {
                if (m_currentNote >= 0)
                    addNoteOff(midi, eventPosition);
                if (isNote(value))
                {
                    midi.addEvent(juce::MidiMessage::noteOn(1, value, 1.0f), eventPosition);
                    m_currentNote = value;
                }
            }
        }
        else
        {
            if (m_isReTrigger)
            {
                // Released where the pattern ran out; the note stays current, so the blocks
                // that wait for the restart repeat its note-off.
                if (!m_reTriggerPending && m_currentNote >= 0)
                    midi.addEvent(juce::MidiMessage::noteOff(1, m_currentNote, 1.0f), eventPosition);
                m_reTriggerPending = true;
            }
            else if (!m_isLooping)
            {
                m_playState = PlayState::Stopping;
            }
            if (m_patternEndPosition < 0)
                m_patternEndPosition = eventPosition;
        }
    }

    // With the steps switched off, a note struck on this very sample is released at the same
    // position, while the step position and the LFO curves carry on.
    if (!m_sampleStepsEnabled && m_currentNote >= 0)
        addNoteOff(midi, eventPosition);
}

void Phrase::process(double bpm, double ppqPosition, int numSamples, int startOffset, int blockLength,
                     juce::MidiBuffer& midi)
{
    if (m_playState == PlayState::Idle)
        return;

    computeTimingVariables(bpm, ppqPosition);
    // Clears the whole buffer and not just this call's range, so samples skipped while waiting for
    // a restart report no value instead of an old one.
    for (auto& [id, info] : m_lfos)
        if (info.Enabled)
            std::fill(info.ParamChangeBuffer.begin(), info.ParamChangeBuffer.end(), -1.0f);

    if (m_playState == PlayState::Starting)
    {
        // A start between two steps waits for the next one: phase 0.5 becomes -0.5, and the
        // pattern begins half a step later. Until then the position is negative, so no step is
        // played and isRunning stays false.
        if (!juce::approximatelyEqual(m_stepPhase, 0.0))
        {
            m_stepPhase -= 1.0;
            m_stepPosition.store(m_stepPhase);
        }
        if (!juce::approximatelyEqual(m_reTriggerPhase, 0.0))
            m_reTriggerPhase -= 1.0;
        // A wait for the restart belongs to the run that began it, never to a new one.
        m_reTriggerPending = false;
        m_playState = PlayState::Running;
    }

    m_patternEndPosition = -1;
    const double loop = static_cast<double>(loopLength());
    for (int i = 0; i < numSamples; ++i)
    {
        const int index = i + startOffset;
        if (m_playState == PlayState::Stopping)
        {
            for (auto& [id, info] : m_lfos)
            {
                auto& values = info.ParamChangeBuffer;
                const int from = std::min(index, (int)values.size());
                // If the pattern ran out on the sample before, this is that sample, and its value
                // fills the rest of the buffer. After a stop call the loop is still on its first
                // sample, so an enabled LFO only finds the -1 fill and holds no value.
                const int held = std::max(index, 1) - 1;
                if (from < (int)values.size() && held < (int)values.size())
                    std::fill(values.begin() + from, values.end(), values[static_cast<size_t>(held)]);
            }
            break;
        }

        // A synced phrase counts from the start of the block and an unsynced one from its own
        // first sample. The phase update after the loop adds blockLength or numSamples to match;
        // changing one without the other would make the position jump between blocks.
        const int t = m_isSynced ? index : i;
        const double r = (i + 1) * m_reTriggerIncrement + m_reTriggerPhase;
        // The floor rises when a restart period completes. Setting the phase to -t increments
        // makes q below come out as exactly one increment, just inside step 0, and the stored
        // position before the first step makes that step count as new.
        if (m_isReTrigger && std::floor(r) > std::floor(m_lastReTriggerPosition))
        {
            // The pattern starts over at this sample, wherever it falls in the block.
            m_stepPhase = -t * m_stepIncrement;
            m_stepPosition.store(k_beforeFirstStep);
            m_reTriggerPending = false;
        }
        else if (m_reTriggerPending)
        {
            // m_lastReTriggerPosition is left alone while waiting, so the comparison above still
            // sees the next period begin.
            continue;
        }

        double q = (t + 1) * m_stepIncrement + m_stepPhase;
        if (q >= 0.0)
            q = applySwing(q);
        // Without the test for a positive loop, a phrase with no steps in use would take fmod by
        // zero and get NaN.
        if (m_isLooping && loop > 0.0)
            q = std::fmod(q, loop);

        writeLfoValues(q, index);
        outputNotes(q, m_stepPosition.load(), index, midi);
        m_stepPosition.store(q);
        m_lastReTriggerPosition = r;
    }

    m_stepPhase += (m_isSynced ? blockLength : numSamples) * m_stepIncrement;
    if (m_isLooping && loop > 0.0)
        m_stepPhase = std::fmod(m_stepPhase, loop);
    m_reTriggerPhase += blockLength * m_reTriggerIncrement;

    // A note-off at the block's start would come before a note-on struck later in the same
    // block and leave that note hanging, so it goes where the pattern ran out.
    const int noteOffPosition = std::max(startOffset, m_patternEndPosition);
    if (m_playState == PlayState::Stopping)
    {
        if (m_currentNote >= 0)
            addNoteOff(midi, noteOffPosition);
        // The buffer beyond this call's samples holds no values when the pattern ran out on its
        // last sample, so the value held from now on is taken from that sample.
        for (auto& [id, info] : m_lfos)
        {
            const auto& values = info.ParamChangeBuffer;
            const int last = std::min(startOffset + numSamples, (int)values.size()) - 1;
            info.FinalValue = last >= 0 ? values[static_cast<size_t>(last)] : -1.0f;
        }
        // Prepares the next start: the negative step position turns isRunning off and lets step 0
        // count as new again.
        m_stepPhase = 0.0;
        m_stepPosition.store(k_beforeFirstStep);
        m_reTriggerPhase = 0.0;
        m_lastReTriggerPosition = k_beforeFirstStep;
        m_currentNote = -1;
        m_reTriggerPending = false;
        m_playState = PlayState::Idle;
    }
    else if (m_reTriggerPending && m_currentNote >= 0 && m_patternEndPosition < 0)
    {
        midi.addEvent(juce::MidiMessage::noteOff(1, m_currentNote, 1.0f), startOffset);
    }
}

// Folds the position as evaluateLfo does, but in steps. Before the first step it counts as 0,
// which reads as 0 forward and as the step count backward.
double Phrase::getCurrentStep() const noexcept
{
    const double position = std::max(m_stepPosition.load(), 0.0);
    const double numSteps = m_numStepsUsed.load();
    if (m_direction.load() == PlaybackDirection::Forward)
        return position <= numSteps ? position : 2.0 * numSteps - position;
    return position <= numSteps ? numSteps - position : position - numSteps;
}
} // namespace Verod::Core::Phrase
