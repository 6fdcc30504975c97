#include "Core/Sample/SampleRenderer.h"

#include "Core/Error.h"
#include "Core/Sample/EngineCapacity.h"
#include "Core/Sample/PlayableSample.h"
#include "Core/Util/ResidentMemory.h"
#include "Engine/Interface/CVorarorarProV3DirectIf.h"
#include "Engine/ResultCodes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace Verod::Core::Sample
{
namespace
{
// The fewest frames the delay line takes in at once beside what it holds.
constexpr int k_delayPieceFrames = 2048;
// What collecting a cycle and feeding the next cost, in engine steps.
constexpr int k_collectSteps = 1;
constexpr int k_sparePlayHeads = 4;

// The engine takes non-const channel arrays.
float** channelsOf(juce::AudioBuffer<float>& buffer)
{
    return const_cast<float**>(buffer.getArrayOfWritePointers());
}
} // namespace

SampleRenderer::SampleRenderer(const PlayableSample& voice)
    : m_voice(voice), m_percussiveTargetKey(Music::NoteName::C, Music::MajorScale)
{
    reset();
}

SampleRenderer::~SampleRenderer() { destroyEngines(); }

void SampleRenderer::destroyEngines()
{
    if (m_stretcher != nullptr)
        CVorarorarProV3DirectIf::DestroyInstance(m_stretcher);
    m_stretcher = nullptr;
    m_stretcherPlayed = false;
    if (m_standbys != nullptr)
        m_standbys->leave();
    m_standbys.reset();
}

int SampleRenderer::msToSamples(float ms) const noexcept
{
    return static_cast<int>(static_cast<double>(ms * 0.001f) * m_sampleRate);
}

int SampleRenderer::getMaxFramesNeeded() const
{
    return m_stretcher != nullptr ? m_stretcher->GetMaxFramesNeeded() : 0;
}

int SampleRenderer::delayFramesFor(float stretch, double sampleRate) noexcept
{
    const double frames
        = static_cast<double>(k_delayMs) * sampleRate * static_cast<double>(0.001f) / static_cast<double>(stretch);
    return static_cast<int>(std::lround(frames));
}

bool SampleRenderer::prepare(const SampleRenderContext& context, float floor, float shortestStretch)
{
    floor = std::max(floor, k_minCombinedFactor);
    shortestStretch = std::max(shortestStretch, k_lowestLineStretch);
    if (std::abs(m_sampleRate - context.CurrentSampleRate) <= std::numeric_limits<double>::epsilon()
        && m_numChannels == context.CurrentNumChannels && m_floor == floor && m_shortestStretch == shortestStretch)
    {
        reset();
        return true;
    }

    // Unknown until the whole set-up has succeeded, so a voice left half-built by a failure is
    // never taken as prepared.
    m_sampleRate = 0.0;
    m_numChannels = 0;
    m_floor = 0.0f;
    m_shortestStretch = 0.0f;
    m_ranOutOfMemory = false;
    destroyEngines();
    const double rate = context.CurrentSampleRate;
    const int channels = context.CurrentNumChannels;
    CVorarorarProV3DirectIf* first = nullptr;
    const int result
        = CVorarorarProV3DirectIf::CreateInstance(first, channels, static_cast<float>(rate), 0, floor);
    if (result != k_resultOk)
    {
        // The voice cannot play: its key stays silent, and every other key goes on.
        Error() << "The voice of \"" << m_voice.getSample().getRecord().Name
                << "\" cannot be set up: its time-stretch engine cannot be created ("
                << (result == k_resultOutOfMemory ? "out of memory, " : "") << "engine result " << result << ")";
        m_ranOutOfMemory = result == k_resultOutOfMemory;
        return false;
    }
    m_stretcher = first;
    // Without the pool (its thread could not start) every note start resets in place.
    m_standbys = StandbyEnginePool::join(channels, rate, floor);

    // A note's delay line holds 5 ms over the stretch of its first render: warp, Speed and
    // Double Time never take that below shortestStretch (the sampler rebuilds the voice for a
    // key that reaches shorter), and no line is longer than a second and 10 ms, which a note
    // stretched below 1/200 gets instead. The ring needs one frame more than the line (a full
    // ring reads as empty), and room for the pieces delayAndShape passes a request through in:
    // any size works, k_delayPieceFrames keeps them from getting small.
    m_longestDelay = std::min(delayFramesFor(shortestStretch, rate),
                              static_cast<int>(rate * static_cast<double>(10.0f * 0.001f) + rate) - 1);
    m_inputDelay.allocate(channels, m_longestDelay + 1 + k_delayPieceFrames);
    // Feeding a request leaves the input ring as it found it, empty after a reset. A note's
    // run-out puts what came of the request before the sample ended (less than the largest
    // request, M), the line's content (at most D) and silence, padding both to twice the larger
    // of the request and the line: M + 2 max(M, D) at most. The ring keeps min(M, D) beyond that
    // for the rest of an earlier run-out, still waiting when a released modifier resumes an
    // older play head that runs out in turn; run-outs stacked beyond that are shortened (feed).
    const int maxFramesNeeded = std::max(first->GetMaxFramesNeeded(), first->GetPreFramesNeeded());
    m_inputRing.allocate(channels, std::max(3 * maxFramesNeeded + m_longestDelay,
                                            2 * maxFramesNeeded + 2 * m_longestDelay) + 1);
    m_largestRequest = maxFramesNeeded;
    // No engine call returns more frames than its largest input request, R (the start, a
    // collected cycle or a flush). The start goes into an empty ring; after it a render collects
    // or flushes only while the ring holds fewer frames than it asked for (at most
    // k_maxRenderFrames), except once: the first render after the note's first block ends
    // collects whatever the start left, which is less than R. So the ring never holds more than
    // R on top of the larger of the two.
    const int maxFramesReturned = first->GetMaxFramesNeeded();
    m_outputRing.allocate(channels, std::max(maxFramesReturned, k_maxRenderFrames) + maxFramesReturned + 1);
    m_processedBuffer.setSize(channels, maxFramesReturned);
    Util::makeResident(m_processedBuffer);

    // Spare list nodes, so a note start or a modifier press moves nodes instead of allocating.
    std::list<SamplePlayHead> spare;
    for (int i = 0; i < k_sparePlayHeads; ++i)
        spare.emplace_back(0, 0, 0, true, false, false);
    m_sparePlayHeads.splice(m_sparePlayHeads.end(), spare);

    m_sampleRate = rate;
    m_numChannels = channels;
    m_floor = floor;
    m_shortestStretch = shortestStretch;
    reset();
    return true;
}

void SampleRenderer::pushPlayHead(const SamplePlayHead& head)
{
    if (m_sparePlayHeads.empty())
    {
        m_playHeads.push_back(head);
        return;
    }
    m_playHeads.splice(m_playHeads.end(), m_sparePlayHeads, m_sparePlayHeads.begin());
    m_playHeads.back() = head;
}

void SampleRenderer::reset(int framesLeftInBlock)
{
    const SamplePreProcessedData* data = m_voice.getSample().getPreProcessedData();
    if (data == nullptr || data->getBuffer() == nullptr)
        return;

    const TemporaryProperties& properties = m_voice.getTemporaryProperties();
    const int length = data->getBuffer()->getNumSamples();
    const float start = std::clamp(properties.Start, 0.0f, 1.0f);
    const float end = std::clamp(properties.End, 0.0f, 1.0f);
    m_sparePlayHeads.splice(m_sparePlayHeads.end(), m_playHeads);
    pushPlayHead(SamplePlayHead(length, static_cast<int>(start * static_cast<float>(length)),
                                static_cast<int>(end * static_cast<float>(length)), properties.IsForward,
                                properties.IsLooping, properties.IsPendulum));

    // An engine that has not played since it was made or reset is as good as a reset one: a
    // start replaced before its first render keeps it, and a reset writes a megabyte or so that
    // such an engine never needs. One that played is swapped for a reset one from the pool, or
    // reset in place when the pool has none ready; both play the same bits.
    if (m_stretcher != nullptr && m_stretcherPlayed)
    {
        CVorarorarProV3DirectIf* standby = m_standbys != nullptr ? m_standbys->take() : nullptr;
        if (standby != nullptr)
        {
            m_standbys->giveBack(m_stretcher);
            m_stretcher = standby;
        }
        else
        {
            m_stretcher->Reset();
        }
        m_stretcherPlayed = false;
    }

    m_freshReset = true;
    m_blockEnded = false;
    m_framesLeftInBlock = std::clamp(framesLeftInBlock, 0, k_maxRenderFrames);
    m_cycleState = Prime;
    m_cycleFrames = 0;
    m_cycleSteps = 0;
    m_stepsLeft = 0;
    m_cycleElapsed = 0;
    m_dipAwaitsPriming = false;
    m_inputRing.setReadIndex(0);
    m_inputRing.setWriteIndex(0);
    m_outputRing.setReadIndex(0);
    m_outputRing.setWriteIndex(0);
    primeDelayLine(1.0f);
}

void SampleRenderer::primeDelayLine(float stretch)
{
    m_inputDelay.setReadIndex(0);
    m_inputDelay.setWriteIndex(0);
    if (m_inputDelay.getCapacity() > 0)
    {
        // The first 5 ms of every note's output come out of the delay line as silence. The line
        // sits ahead of the engine, so it holds 5 ms divided by the stretch: a constant latency
        // keeps a stretched note's onsets on the host's grid.
        m_delayLength = std::clamp(delayFramesFor(stretch, m_sampleRate), 0, m_longestDelay);
        m_inputDelay.setWriteIndex(m_delayLength);
        m_inputDelay.clearReadArea();
    }
}

int SampleRenderer::modifierDipFrames() const noexcept
{
    // A play-head switch reaches the dip's stage after the delay line's length, at any stretch:
    // a dip twice as long puts its silent middle on the jump.
    return std::max(2 * m_delayLength, 1);
}

void SampleRenderer::startModifierDip() noexcept
{
    // Before a note's first input the line still has the length a reset gives it, not the one
    // for the note's stretch: the dip waits for the line the note plays through.
    if (m_cycleState == Prime)
    {
        m_dipAwaitsPriming = true;
        return;
    }
    m_xfade.activate(modifierDipFrames());
}

void SampleRenderer::delayAndShape(juce::AudioBuffer<float>& buffer, int numFrames)
{
    // Pieces small enough that the delay ring never holds more than its capacity.
    const int maxPiece = std::max(m_inputDelay.getCapacity() - m_inputDelay.getNumReadable() - 1, 1);
    for (int done = 0; done < numFrames;)
    {
        const int piece = std::min(numFrames - done, maxPiece);
        m_inputDelay.put(buffer, done, piece);
        m_inputDelay.get(buffer, done, piece);
        done += piece;
    }
    m_xfade.process(buffer);
    m_stateFade.process(buffer);
}

int SampleRenderer::feed(juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& data)
{
    const int needed = m_cycleState == Prime ? m_stretcher->GetPreFramesNeeded() : m_stretcher->GetFramesNeeded();
    if (needed <= 0)
    {
        buffer.setSize(m_numChannels, 0, false, false, true);
        return 0;
    }

    int produced = 0;
    while (produced < needed)
    {
        SamplePlayHead& current = m_playHeads.back();
        const int remaining = current.getRemainingSamples();
        if (remaining <= 0)
            break;
        const int count = std::min(needed - produced, remaining);
        current.readSamples(buffer, data, count);
        delayAndShape(buffer, count);
        m_inputRing.put(buffer, 0, count);

        current.moveIndex(count);
        const double olderOffset = current.getTimeRatio() * count;
        for (auto it = m_playHeads.begin(); std::next(it) != m_playHeads.end(); ++it)
            it->moveIndex(olderOffset);

        if (current.getRemainingSamples() > 0)
        {
            produced += count;
            continue;
        }

        // Out of sample: what is left in the delay line fades out over its length, then silence
        // lets the engine play out.
        // A run-out queued behind the rest of earlier ones (a released modifier resumes an older
        // head while they wait, and it runs out in turn) gets what room is left: the next request
        // must still fit once this feed has taken its frames. Its silence goes first, then the
        // end of its tail, which then fades out over what is kept.
        const int delayed = m_inputDelay.getNumReadable();
        const int limit = m_inputRing.getCapacity() - 1 - m_largestRequest + needed;
        const int room = std::max(limit - m_inputRing.getNumReadable(), 0);
        const int tail = std::min(delayed, room);
        buffer.setSize(m_numChannels, delayed, false, false, true);
        m_inputDelay.get(buffer, 0, delayed);
        for (int channel = 0; channel < m_numChannels; ++channel)
        {
            float* samples = buffer.getWritePointer(channel);
            for (int j = 0; j < tail; ++j)
                samples[j] *= 1.0f - static_cast<float>(j) / static_cast<float>(tail);
        }
        m_inputRing.put(buffer, 0, tail);
        const int padded = std::max(needed, delayed);
        m_inputRing.putZeros(std::min(padded - delayed + padded, room - tail));
        produced = std::min(m_inputRing.getNumReadable(), needed);
        break;
    }

    buffer.setSize(m_numChannels, needed, false, false, true);
    const int count = produced > 0 ? produced : std::min(m_inputRing.getNumReadable(), needed);
    m_inputRing.get(buffer, 0, count);
    for (int channel = 0; channel < m_numChannels; ++channel)
        buffer.clear(channel, count, needed - count);
    return count;
}

int SampleRenderer::nextBlockFrames(int numSamples) const noexcept
{
    return std::max({ numSamples, m_blockFrames, 1 });
}

int SampleRenderer::framesThroughNextCollect(int numSamples) const
{
    // This render takes its frames from the ring too; the blocks after it, taken to be as long as
    // the host's last, collect once the ring holds less than a block. The cycle's steps are spread
    // over the blocks up to that one, which runs its share before it collects.
    const int block = nextBlockFrames(numSamples);
    const int later = m_outputRing.getNumReadable() - std::max(numSamples, 1);
    return (std::max(later, 0) / block + 1) * block;
}

int SampleRenderer::stepsDueAfter(int numFrames) const noexcept
{
    if (m_cycleSteps <= 0 || m_cycleFrames <= 0)
        return 0;
    // Steps follow the frames played since the cycle began, so rounding never piles the
    // remainder of a cycle onto the block that collects it.
    const auto due = std::min(static_cast<std::int64_t>(m_cycleElapsed + numFrames) * m_cycleSteps / m_cycleFrames,
                              static_cast<std::int64_t>(m_cycleSteps));
    return std::clamp(static_cast<int>(due) - (m_cycleSteps - m_stepsLeft), 0, m_stepsLeft);
}

void SampleRenderer::advanceCycle(int numFrames)
{
    const int steps = m_runAhead && stepsMayRunAhead() ? 0 : stepsDueAfter(numFrames);
    if (m_cycleSteps > 0 && m_cycleFrames > 0)
        m_cycleElapsed += numFrames;
    runSteps(steps);
    m_stepsLeft -= steps;
}

bool SampleRenderer::stepsMayRunAhead() const noexcept
{
    // Once the note's input has all gone in, the engine is flushed at the next render's start,
    // before the steps due then: they must not run before it.
    return m_cycleState == Collect && !(m_playHeads.back().isEnd() && m_inputRing.getNumReadable() == 0);
}

int SampleRenderer::stepsAhead() const noexcept
{
    return stepsMayRunAhead() ? stepsDueAfter(nextBlockFrames(0)) : 0;
}

void SampleRenderer::runAhead() noexcept
{
    const int steps = stepsAhead();
    runSteps(steps);
    m_stepsLeft -= steps;
}

void SampleRenderer::runSteps(int count)
{
    for (int i = 0; i < count; ++i)
        m_stretcher->ProcessData();
    m_stepsRun += static_cast<std::uint32_t>(std::max(count, 0));
}

void SampleRenderer::applyFactors(float stretch, float& pitch, float envelope)
{
    // A refused factor leaves the engine on the factors it had; the note plays on.
    float requested = pitch;
    if (m_stretcher->SetStretchPitchQFactor(stretch, requested, true) == 0)
    {
        pitch = requested;
        m_lastStretch = stretch;
        m_lastPitch = requested;
    }
    else
    {
        pitch = m_lastPitch;
    }
    // A freshly reset engine starts from a neutral envelope, so a refusal sends the last
    // accepted one again rather than leaving the note on the neutral one.
    if (m_stretcher->SetEnvelopeFactor(envelope) == 0)
        m_lastEnvelope = envelope;
    else
        m_stretcher->SetEnvelopeFactor(m_lastEnvelope);
}

void SampleRenderer::collectInto(int numFrames)
{
    juce::ignoreUnused(numFrames);
    const int numProcessedSamples = m_stretcher->GetProcessedData(channelsOf(m_processedBuffer));
    CORE_FATAL_CHECK(numProcessedSamples >= 0);
    m_outputRing.put(m_processedBuffer, 0, std::min(numProcessedSamples, m_processedBuffer.getNumSamples()));
}

void SampleRenderer::flushInto(int numFrames)
{
    while (m_outputRing.getNumReadable() < numFrames)
    {
        const int flushed = m_stretcher->FlushBuffer(channelsOf(m_processedBuffer));
        if (flushed < 1)
            break;
        m_outputRing.put(m_processedBuffer, 0, std::min(flushed, m_processedBuffer.getNumSamples()));
    }
}

int SampleRenderer::render(juce::AudioBuffer<float>& output, int numSamples, const SampleRenderContext& context,
                           const ModifierState& modifiers)
{
    const Sample& sample = m_voice.getSample();
    const SamplePreProcessedData* processedData = sample.getPreProcessedData();
    CORE_ASSERT(processedData != nullptr);
    const juce::AudioBuffer<float>* buffer = processedData->getBuffer();
    CORE_ASSERT(buffer != nullptr);
    CORE_ASSERT(m_stretcher != nullptr);
    const int numChannels = buffer->getNumChannels();
    const int dataLength = buffer->getNumSamples();
    CORE_ASSERT(numChannels > 0);
    CORE_ASSERT(dataLength > 0);
    CORE_ASSERT(!m_playHeads.empty());

    numSamples = std::min(numSamples, k_maxRenderFrames);
    const bool engineStarted = m_cycleState != Prime;
    if (m_playHeads.back().isEnd() && m_inputRing.getNumReadable() == 0)
    {
        if (engineStarted)
            flushInto(numSamples);
        if (m_outputRing.getNumReadable() > 0)
        {
            // The last blocks of a note are padded with silence.
            output.setSize(m_numChannels, numSamples, false, false, true);
            output.clear();
            CORE_ASSERT(output.getNumSamples() >= numSamples);
            m_outputRing.get(output, 0, std::min(m_outputRing.getNumReadable(), numSamples));
            return numSamples;
        }
    }

    if (!context.TargetBpm.has_value())
        fatal("Target BPM must be provided for playback rendering");
    if (!context.TargetKey.has_value())
        fatal("Target key must be provided for playback rendering");

    const TemporaryProperties& properties = m_voice.getTemporaryProperties();
    const SampleProperties& sampleProperties = sample.getProperties();
    // The same ratio the key's engine was sized for.
    const double relativeTimeRatio = EngineCapacity::warpRatio(sampleProperties, properties, *context.TargetBpm);

    const int seamFade = msToSamples(std::max(properties.Fade, k_minSeamFadeMs));
    const float start = std::clamp(properties.Start, 0.0f, 1.0f);
    const float end = std::clamp(properties.End, 0.0f, 1.0f);
    const int regionStart = static_cast<int>(start * static_cast<float>(dataLength));
    const int regionEnd = static_cast<int>(end * static_cast<float>(dataLength));
    bool regionChanged = false;
    for (auto& head : m_playHeads)
    {
        head.setFadeLengthInSamples(seamFade);
        regionChanged = head.retrim(regionStart, regionEnd) || regionChanged;
    }
    // While the region keeps moving the sound is held down; it returns once the region rests.
    if (regionChanged)
        m_stateFade.fadeOut(msToSamples(k_delayMs));
    else
        m_stateFade.fadeIn(msToSamples(k_regionFadeInMs));

    const bool isPercussive = sampleProperties.IsPercussive.value_or(false);
    const Music::Key& target = isPercussive ? m_percussiveTargetKey : *context.TargetKey;
    const Music::Key& source = sampleProperties.Key.has_value() ? *sampleProperties.Key : target;
    int interval = target - source;
    if (interval >= 7)
        interval -= 12;
    else if (interval < -6)
        interval += 12;
    const float offset = properties.Pitch + properties.Fine;
    const double relativePitchScale = std::pow(2.0, (interval + static_cast<double>(offset)) / 12.0);

    handleStretchModifierIfPresent(modifiers);
    handleInverseModifierIfPresent(modifiers);

    const SamplePlayHead& currentPlayHead = m_playHeads.back();
    CORE_ASSERT(relativeTimeRatio > 0.0 && currentPlayHead.getTimeRatio() > 0.0);
    CORE_ASSERT(relativePitchScale > 0.0 && currentPlayHead.getPitchScale() > 0.0);

    const float stretch = static_cast<float>(relativeTimeRatio * currentPlayHead.getTimeRatio())
                          * properties.Speed.value_or(1.0f);
    // The engine refuses pitches its buffers cannot hold (the instrument's bounds reach about
    // -66 semitones, and a key's engine holds what its settings reach): such notes play at the
    // nearest pitch it accepts.
    float pitch = std::clamp(static_cast<float>(relativePitchScale * currentPlayHead.getPitchScale()),
                             CVorarorarProV3DirectIf::k_minPitchFactor, CVorarorarProV3DirectIf::k_maxPitchFactor);
    if (stretch * pitch < m_floor)
    {
        pitch = m_floor / stretch;
        // The division can round below the floor; the engine checks the product in floats.
        while (stretch * pitch < m_floor)
            pitch = std::nextafter(pitch, std::numeric_limits<float>::max());
    }
    const float envelope = std::clamp(std::pow(2.0f, -properties.Formant / 12.0f),
                                      CVorarorarProV3DirectIf::k_minEnvelopeFactor,
                                      CVorarorarProV3DirectIf::k_maxEnvelopeFactor);

    const std::uint32_t stepsBefore = m_stepsRun;
    // The rest of the note's own block, this render's frames and any that later events split off.
    const bool blockRestKnown = m_framesLeftInBlock > 0;
    const int blockRest = std::max(m_framesLeftInBlock, numSamples);
    m_framesLeftInBlock = std::max(m_framesLeftInBlock - numSamples, 0);
    advanceCycle(numSamples);

    bool mustCycle = m_freshReset && m_blockEnded;
    bool collected = false;
    while (true)
    {
        if (m_outputRing.getNumReadable() >= numSamples && !mustCycle)
            break;
        if (m_freshReset && m_blockEnded)
            m_freshReset = false;
        if (m_inputRing.getNumReadable() == 0 && m_playHeads.back().getRemainingSamples() <= 0)
            break;

        if (m_cycleState == Prime)
        {
            // Nothing has entered the delay line yet: size it for the note's stretch, and a
            // modifier held as the note starts fades its onset in over the line's length.
            primeDelayLine(stretch);
            if (std::exchange(m_dipAwaitsPriming, false))
                m_xfade.activate(modifierDipFrames());
            m_stretcherPlayed = true;
            if (feed(output, *buffer) == 0)
                break;
            applyFactors(stretch, pitch, envelope);
            const int primed = m_stretcher->PreProcessData(channelsOf(output), output.getNumSamples(),
                                                           channelsOf(m_processedBuffer), 1);
            m_outputRing.put(m_processedBuffer, 0, std::clamp(primed, 0, m_processedBuffer.getNumSamples()));
            m_cycleState = Feed;
            // A primed start that runs out in the next block (as long as the host's last one) is
            // followed by the first cycle now, so its steps are shared by this block and the next
            // instead of all landing there.
            mustCycle = m_outputRing.getNumReadable() < blockRest + nextBlockFrames(numSamples);
        }
        else if (m_cycleState == Feed)
        {
            feed(output, *buffer);
            const int result = m_stretcher->ProcessData(channelsOf(output), output.getNumSamples());
            CORE_FATAL_CHECK(result == 0);
            m_cycleSteps = m_stepsLeft = m_stretcher->GetNumOfProcessCalls();
            m_cycleElapsed = 0;
            m_cycleState = Collect;
            mustCycle = false;
            if (!collected)
            {
                // A note's first cycle, fed after the primed start: nothing was collected in this
                // block, so it runs its share of the steps as well. A note's own block counts
                // whole however late in it the note starts, so that block and the next share the
                // steps evenly; its renders after this one (split off by events) run the rest of
                // its share.
                const int counted = blockRestKnown ? std::max(nextBlockFrames(numSamples), blockRest) : blockRest;
                m_cycleFrames = counted + framesThroughNextCollect(blockRest);
                m_cycleElapsed = counted - blockRest;
                advanceCycle(numSamples);
            }
        }
        else
        {
            runSteps(m_stepsLeft);
            m_stepsLeft = 0;
            collectInto(numSamples);
            collected = true;
            m_cycleSteps = m_stepsLeft = m_stretcher->GetNumOfProcessCalls();
            m_cycleFrames = framesThroughNextCollect(numSamples);
            applyFactors(stretch, pitch, envelope);
            m_cycleState = Feed;
            mustCycle = true;
        }
    }

    if (m_playHeads.back().isEnd() && m_inputRing.getNumReadable() == 0 && m_cycleState != Prime
        && m_outputRing.getNumReadable() < numSamples)
    {
        runSteps(m_stepsLeft);
        m_stepsLeft = 0;
        collectInto(numSamples);
        flushInto(numSamples);
    }
    if (!engineStarted && m_cycleState != Prime)
        m_lastStartSteps = static_cast<int>(m_stepsRun - stepsBefore);

    const int numOut = std::min(m_outputRing.getNumReadable(), numSamples);
    if (numOut == 0)
        return 0;
    output.setSize(m_numChannels, numOut, false, false, true);
    m_outputRing.get(output, 0, numOut);
    return numOut;
}

int SampleRenderer::expectedSteps(int numSamples) const noexcept
{
    if (m_cycleState == Prime)
        return expectedStartSteps();
    if (m_outputRing.getNumReadable() < numSamples)
        return m_stepsLeft + k_collectSteps;
    return stepsDueAfter(numSamples);
}

bool SampleRenderer::isActive() const
{
    if (m_playHeads.empty())
        return false;
    return !m_playHeads.back().isEnd() || m_outputRing.getNumReadable() > 0 || m_stepsLeft > 0;
}

float SampleRenderer::getPlayheadPosition() const
{
    return m_playHeads.empty() ? 0.0f : m_playHeads.back().getPosition();
}

void SampleRenderer::handleStretchModifierIfPresent(const ModifierState& modifiers)
{
    const bool halfTime = modifiers.isOn(ModifierKind::HalfTime);
    const bool doubleTime = modifiers.isOn(ModifierKind::DoubleTime);
    const bool octaveDown = modifiers.isOn(ModifierKind::OctaveDown);
    const bool octaveUp = modifiers.isOn(ModifierKind::OctaveUp);
    const bool held = halfTime || doubleTime || octaveDown || octaveUp;

    if (held && !m_playHeads.back().isStretchActiveModifierActive())
    {
        startModifierDip();
        pushPlayHead(m_playHeads.back());
        m_playHeads.back().activateStretchModifier();
    }
    else if (!held && m_playHeads.back().isStretchActiveModifierActive())
    {
        popPlayHead(
            [](SamplePlayHead& head)
            {
                if (!head.isStretchActiveModifierActive())
                    return false;
                head.deactivateStretchModifier();
                return true;
            });
    }

    SamplePlayHead& current = m_playHeads.back();
    current.setTimeRatio(halfTime ? 2.0 : (doubleTime ? 0.5 : 1.0));
    current.setPitchScale(octaveUp ? 2.0 : (octaveDown ? 0.5 : 1.0));
}

void SampleRenderer::handleInverseModifierIfPresent(const ModifierState& modifiers)
{
    const bool held = modifiers.isOn(ModifierKind::Reverse);
    if (held && !m_playHeads.back().isInverseModifierActive())
    {
        startModifierDip();
        pushPlayHead(m_playHeads.back());
        m_playHeads.back().activateInverseModifier();
    }
    else if (!held && m_playHeads.back().isInverseModifierActive())
    {
        popPlayHead(
            [](SamplePlayHead& head)
            {
                if (!head.isInverseModifierActive())
                    return false;
                head.deactivateInverseModifier();
                return true;
            });
    }
}

void SampleRenderer::popPlayHead(std::function<bool(SamplePlayHead&)> predicate)
{
    CORE_ASSERT(m_playHeads.size() > 1);
    startModifierDip();
    if (!predicate)
    {
        m_sparePlayHeads.splice(m_sparePlayHeads.end(), m_playHeads, std::prev(m_playHeads.end()));
    }
    else
    {
        auto it = m_playHeads.begin();
        while (it != m_playHeads.end() && !predicate(*it))
            ++it;
        CORE_ASSERT(it != m_playHeads.end());
        m_sparePlayHeads.splice(m_sparePlayHeads.end(), m_playHeads, it);
        for (auto& head : m_playHeads)
            predicate(head);
    }
    CORE_ASSERT(!m_playHeads.empty());
}
} // namespace Verod::Core::Sample
