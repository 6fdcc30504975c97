#include "Engine/Scheduler/CVorarorarV3Direct.h"

#include "Engine/Interface/CVorarorarProV3DirectIf.h"
#include "Engine/ResultCodes.h"
#include "Engine/Vector/VectorOperations.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Largest start-up hop scaling PreProcessData applies (mode 2).
constexpr float k_maxStartHopScale = 4.0f;
} // namespace

CVorarorarV3Direct::CVorarorarV3Direct(int channels, CVorarorarCoreBase* core)
    : m_channels(channels), m_core(core)
{
    vezVecLibDispatcher(-1);
}

CVorarorarV3Direct::~CVorarorarV3Direct()
{
    delete m_core;
}

int CVorarorarV3Direct::Init(bool stepsOnly)
{
    if (m_core->init() != 0)
        return k_resultOutOfMemory;
    try
    {
        const int samplesIn = m_core->getSamplesIn();
        const int maxFrames = GetMaxFramesNeeded();
        const float minFactor = m_core->getMinCombinedFactor();
        const float kickIn = m_core->getInfiniStretchKickInFactor();
        const int outputCapacity = static_cast<int>(static_cast<float>(samplesIn) * kickIn / minFactor);
        // What one call writes into the input block: a step's output, resampled in place, which
        // the stretch clamp below keeps within the largest input request (so does the raw start,
        // whose hop the start-up scaling never takes past half a block); the input a flush feeds,
        // at most what the input queue holds, which is the largest request too; and the head a
        // reset or a flush clears, one analysis block. The sizes use the quantised hop, but a
        // dithered hop runs one sample above it, scaled up to x4 at the start and by up to 1/pitch
        // in the resampler: 4 x 32 frames, plus the resampler's carry.
        const int ditherHeadroom = static_cast<int>(k_maxStartHopScale / CVorarorarProV3DirectIf::k_minPitchFactor) + 4;
        const int inputBlockLength = std::max(maxFrames + ditherHeadroom, m_core->getBlockSize());

        m_inputQueue.Init(m_channels, maxFrames, 0, false);
        // The auxiliary input is taken whole at every call, so its rings are never written and
        // need no capacity; only the head of its block ever is, so it needs no resident pages
        // up front.
        m_auxQueue.Init(m_channels, 0, 0, false, true);
        // Unprimed, a step's output stays in the input block until GetProcessedData reads it
        // through the queue; only the primed start leaves frames in the queue.
        m_outputQueue.Init(m_channels, stepsOnly ? 0 : outputCapacity, 0, false);
        m_inputBlock.initialize(m_channels, inputBlockLength, false);
        m_auxBlock.initialize(m_channels, std::min(maxFrames, m_core->getAuxFramesRead()), true);
        m_fadeBuffer.initialize(m_channels, m_core->getBlockSize(), true);

        // One block writes at most about stretch x blockSize / 4 frames (the pitch part of the
        // resampling never adds more than the drift correction's factor of 2). Keep that inside
        // both the output queue and the input block it resamples into.
        const int blockSize = m_core->getBlockSize();
        const float queueFrames = static_cast<float>(blockSize / 8) * kickIn / minFactor;
        const float limit = std::min(static_cast<float>(maxFrames), queueFrames);
        m_maxStretch = std::max(limit / static_cast<float>(blockSize / 4), 1.0f);
    }
    catch (const std::bad_alloc&)
    {
        return k_resultOutOfMemory;
    }
    reset_local();
    return k_resultOk;
}

// A core step reads at most one analysis block (its samples-in never exceed an eighth of it) of
// the input block before writing there; the rest of the block is scratch that is always written
// first. Clearing only that head keeps a reset or a flush step from wiping the whole capacity.
void CVorarorarV3Direct::clearInputBlockHead()
{
    m_inputBlock.ClearFrames(m_core->getBlockSize());
}

void CVorarorarV3Direct::DeInit()
{
    m_core->deInit();
}

void CVorarorarV3Direct::reset_local()
{
    m_inputQueue.Reset(false);
    m_outputQueue.Reset(false);
    clearInputBlockHead();
    m_framesProduced = 0;
    m_flushRemaining = -1;
    m_fadeLength = m_core->getHopSizeIn() >> 2;
    m_outputCount = 0;
    m_pendingTimeOffset = 0;
    m_timeOffset = 0;
    m_startHopIn = m_core->getHopSizeIn();
    m_outputFramesReturned = -GetNumOfInitialUnusedFrames();
    m_skip = 0;
    m_primed = false;
    m_inputStarted = false;
    m_flushPending = true;
    m_skipPending = false;
    m_auxPresent = false;
    m_hopScale = 1.0f;
}

int CVorarorarV3Direct::Reset()
{
    m_core->reset();
    reset_local();
    return k_resultOk;
}

int CVorarorarV3Direct::GetNumOfInitialUnusedFrames()
{
    return m_core->getNumOfInitialUnusedOutputFrames();
}

int CVorarorarV3Direct::GetPreFramesNeeded()
{
    return m_inputStarted ? 0 : m_core->getPreFillSize();
}

int CVorarorarV3Direct::GetFramesNeeded()
{
    return GetFramesNeededIntern(0);
}

int CVorarorarV3Direct::GetMaxFramesNeeded()
{
    return m_core->getMaxFramesNeeded();
}

void CVorarorarV3Direct::takeInputBlock()
{
    const int samplesIn = m_core->getSamplesIn();
    if (m_inputQueue.GetSamplesBuffered() >= samplesIn)
        takeBlock(m_inputQueue, m_inputBlock.GetDataPtr(), samplesIn);
}

bool CVorarorarV3Direct::takeBlock(CBuffSrc& queue, float** rows, int frames)
{
    if (!queue.GetBlockPostIncrement(rows, frames))
        return false;
    boundInput(rows, frames);
    return true;
}

void CVorarorarV3Direct::takeBlockOrSilence(CBuffSrc& queue, float** rows, int frames)
{
    if (takeBlock(queue, rows, frames))
        return;
    for (int ch = 0; ch < m_channels; ++ch)
        std::fill(rows[ch], rows[ch] + std::max(frames, 0), 0.0f);
}

// Whatever the caller hands over, the core analyses finite audio of bounded size: a NaN would
// spread through the spectra, and a huge value overflows them. Such a value is no audio, and
// silence is what it plays as: clipped, one broken frame would come out as a +96 dBFS click.
void CVorarorarV3Direct::boundInput(float** rows, int frames) const
{
    constexpr float limit = CVorarorarProV3DirectIf::k_maxInputMagnitude;
    for (int ch = 0; ch < m_channels; ++ch)
    {
        float* row = rows[ch];
        for (int i = 0; i < frames; ++i)
        {
            const float x = row[i];
            // False for NaN too.
            row[i] = std::fabs(x) <= limit ? x : 0.0f;
        }
    }
}

int CVorarorarV3Direct::ProcessData(float** in, int frames)
{
    m_inputStarted = true;
    // Input after a flush has begun carries the stream on: its end is flushed afresh, not with
    // what the earlier flush had left, which would cut it short.
    if (frames > 0)
        m_flushPending = true;
    m_inputQueue.SetDataPtr(in, frames);
    takeInputBlock(); // otherwise the block keeps its content
    if (!m_inputQueue.ReleaseDataPtr())
        m_inputQueue.DiscardDataPtr(); // more than the queue holds: never read the caller's arrays later
    return k_resultOk;
}

int CVorarorarV3Direct::ProcessData(float** in, float** aux, int frames)
{
    // A hop the core would not read (any, for a core that ignores the auxiliary input) is not
    // copied: the block has no room for it.
    const int hopOut = m_core->getHopSizeOut();
    if (hopOut > m_auxBlock.GetLength())
    {
        m_auxPresent = false;
        return ProcessData(in, frames);
    }
    m_auxQueue.SetDataPtr(aux, hopOut);
    takeBlock(m_auxQueue, m_auxBlock.GetDataPtr(), hopOut);
    if (!m_auxQueue.ReleaseDataPtr())
        m_auxQueue.DiscardDataPtr();
    m_auxPresent = true;
    return ProcessData(in, frames);
}

void CVorarorarV3Direct::appendToOutputQueue(int frames)
{
    m_outputQueue.SetDataPtr(m_inputBlock.GetDataPtr(), frames);
    if (!m_outputQueue.ReleaseDataPtr())
        m_outputQueue.DiscardDataPtr();
}

int CVorarorarV3Direct::ProcessData()
{
    if (m_skipPending)
    {
        m_outputCount += m_skip;
        m_skipPending = false;
    }
    const int step = m_core->getNextProcessCallStep();
    float** block = m_inputBlock.GetDataPtr();
    // The core reads the input block and writes its output into the same rows.
    const int produced = m_auxPresent ? m_core->processData(block, m_auxBlock.GetDataPtr(), block, step)
                                      : m_core->processData(block, block, step);
    m_framesProduced = produced;
    if (!m_primed || produced == 0)
        return k_resultOk;

    // Primed: output before the end of the region to skip is dropped; the rest is queued until
    // the first GetProcessedData cross-fades it with the pre-processed start.
    const int before = m_outputCount;
    m_outputCount = before + produced;
    if (m_outputCount > 0)
    {
        int kept = produced;
        if (before < 0)
        {
            const int shift = -before;
            kept = m_outputCount;
            for (int ch = 0; ch < m_channels; ++ch)
                std::memmove(block[ch], block[ch] + shift, static_cast<std::size_t>(kept) * sizeof(float));
        }
        appendToOutputQueue(kept);
        m_framesProduced = m_outputQueue.GetSamplesBuffered();
        m_timeOffset = m_pendingTimeOffset;
    }
    if (m_core->getIsAudioDataNeededForStep(0))
        takeInputBlock();
    return k_resultOk;
}

int CVorarorarV3Direct::GetNumOfProcessCalls()
{
    return m_core->getNumOfProcessCalls(m_primed ? m_fadeLength - m_outputCount : 0);
}

void CVorarorarV3Direct::runDueSteps()
{
    const int steps = GetNumOfProcessCalls();
    for (int i = 0; i < steps; ++i)
        ProcessData();
}

int CVorarorarV3Direct::GetFramesNeededIntern(int step)
{
    if (!m_core->getIsAudioDataNeededForStep(step))
        return 0;
    if (!m_primed)
        return m_core->getSampleSizeIn();
    const int deficit = m_outputCount - m_fadeLength;
    if (deficit > 0)
        return 0;
    const int samplesOut = m_core->getSamplesOut();
    if (samplesOut <= 0)
        return 0;
    // Count the blocks whose output covers the cross-fade, and the input they need.
    const double perBlock = static_cast<double>(samplesOut)
                            / static_cast<double>(std::max(m_core->getRealPitchFactor(), m_core->getPitchFactor()));
    double x = deficit;
    int frames = 0;
    int k = 0;
    do
    {
        x += perBlock;
        if (m_core->getIsAudioDataNeededForStep(k))
            frames += m_core->getSamplesIn();
        ++k;
    } while (static_cast<int>(x) <= 0);
    return frames;
}

int CVorarorarV3Direct::GetProcessedData(float** out)
{
    int result = 0;
    if (!m_primed)
    {
        // Frames still held by the output queue come first.
        m_outputQueue.SetDataPtr(m_inputBlock.GetDataPtr(), m_framesProduced);
        m_outputQueue.GetBlockPostIncrement(out, m_framesProduced);
        if (!m_outputQueue.ReleaseDataPtr())
            m_outputQueue.DiscardDataPtr();
        result = m_framesProduced;
    }
    else
    {
        if (m_hopScale != 1.0f)
        {
            // Undo the start-up hop scaling and drop the output it produced in excess.
            const int hopIn0 = m_core->getHopSizeIn();
            const int hopOut0 = m_core->getHopSizeOut();
            m_core->scaleHop(1.0f / m_hopScale);
            const int deltaOut = hopOut0 - m_core->getHopSizeOut();
            const int deltaIn = m_core->getHopSizeIn() - hopIn0;
            const int drop = std::clamp(static_cast<int>(static_cast<float>(deltaOut) / m_core->getPitchFactor()), 0,
                                        m_outputQueue.GetSamplesBuffered());
            m_outputQueue.IncrementIndex(drop);
            m_framesProduced -= drop;
            m_timeOffset += deltaIn;
        }
        // The start-up excess can be larger than what the first cycle produced: then nothing is returned.
        m_framesProduced = std::clamp(m_framesProduced, 0, m_outputQueue.GetSamplesBuffered());
        m_outputQueue.GetBlockPostIncrement(out, m_framesProduced);
        m_primed = false;

        const int n = std::min(m_framesProduced, m_fadeLength);
        if (n > 0)
        {
            const float scale = 1.0f / static_cast<float>(n);
            float** fade = m_fadeBuffer.GetDataPtr();
            for (int ch = 0; ch < m_channels; ++ch)
                for (int i = 0; i < n; ++i)
                    out[ch][i] = (out[ch][i] * static_cast<float>(i) + fade[ch][i] * static_cast<float>(n - i)) * scale;
        }
        result = m_framesProduced;
    }
    m_outputFramesReturned += result;
    return result;
}

int CVorarorarV3Direct::GetFramesProcessed()
{
    if (!m_primed)
        return m_framesProduced;
    const int hopOut = m_core->getHopSizeOut();
    const int scaled = static_cast<int>(static_cast<float>(hopOut) / m_hopScale);
    return std::max(0, m_framesProduced - static_cast<int>(static_cast<float>(hopOut - scaled) / m_core->getPitchFactor()));
}

int CVorarorarV3Direct::PreProcessData(float** in, int frames, float** out, PreProcessOptimization_t mode)
{
    if (m_inputStarted)
        return 0;
    const int samplesIn = m_core->getSamplesIn();
    const int blocks = samplesIn > 0 ? GetPreFramesNeeded() / samplesIn : 0;
    const int unused = GetNumOfInitialUnusedFrames();
    const int hopOut0 = m_core->getHopSizeOut();
    m_inputStarted = true;

    // Prime the core with whole blocks; it produces no output from them.
    m_inputQueue.SetDataPtr(in, frames);
    for (int i = 0; i < blocks; ++i)
        if (takeBlock(m_inputQueue, m_inputBlock.GetDataPtr(), samplesIn))
            m_core->fillData(m_inputBlock.GetDataPtr());
    if (!m_inputQueue.ReleaseDataPtr())
        m_inputQueue.DiscardDataPtr();
    m_startHopIn = m_core->getHopSizeIn();

    // Larger hops during the start reach the first real output sooner.
    m_hopScale = 1.0f;
    if ((mode == 0 || mode == 2) && m_core->getInfStretchToggleMod() == 1)
    {
        float scale = 2.0f;
        const float halfBlock = static_cast<float>(m_core->getBlockSize() >> 1);
        const float quarterBlock = static_cast<float>(m_core->getBlockSize() >> 2);
        const float hopIn = static_cast<float>(m_core->getHopSizeIn());
        const float hopOut = static_cast<float>(m_core->getHopSizeOut());
        const float fade = static_cast<float>(m_fadeLength);
        if (mode == 2)
        {
            while (hopIn * scale <= halfBlock
                   && (hopIn > hopOut ? hopOut * scale + fade <= halfBlock : hopOut * scale <= halfBlock))
                scale *= 2.0f;
            scale = std::min(scale * 0.5f, k_maxStartHopScale);
        }
        else
        {
            if (hopIn > hopOut)
                while (hopIn * scale <= halfBlock && hopOut * scale + fade < halfBlock)
                    scale *= 2.0f;
            else
                while (hopIn * scale <= quarterBlock && hopOut * scale <= halfBlock)
                    scale *= 2.0f;
            scale = std::min(scale * 0.5f, 2.0f);
        }
        m_hopScale = scale;
        m_core->scaleHop(m_hopScale);
    }

    m_primed = true;
    m_outputCount = 2 - unused;
    m_skip = 0;
    const int hopOut = m_core->getHopSizeOut();
    if (mode != 2 && m_hopScale != 1.0f && m_core->getStretchFactor() > 1.0f)
        m_skip = std::max(std::min(samplesIn, hopOut - hopOut0 + m_fadeLength), hopOut - frames + m_fadeLength);
    m_flushPending = true;
    m_skipPending = true;

    // The first output is the raw input, only resampled by the pitch factor; the frames after it
    // are kept for the cross-fade into the first processed output. Too short an input leaves
    // them silent, never holding what an earlier stream left there.
    const int rawFrames = std::max(hopOut - m_skip, 0);
    m_outputQueue.SetDataPtr(in, std::min(frames, rawFrames + m_fadeLength));
    takeBlockOrSilence(m_outputQueue, m_inputBlock.GetDataPtr(), rawFrames);
    takeBlockOrSilence(m_outputQueue, m_fadeBuffer.GetDataPtr(), m_fadeLength);
    m_outputQueue.DiscardDataPtr();

    const float pitch = m_core->getPitchFactor();
    const int resampled = m_core->resampleData(m_inputBlock.GetDataPtr(), rawFrames, out, pitch);
    m_fadeLength = m_core->resampleData(m_fadeBuffer.GetDataPtr(), m_fadeLength, m_fadeBuffer.GetDataPtr(), pitch);

    const float stretch = m_core->getStretchFactor();
    const float toggleMod = static_cast<float>(m_core->getInfStretchToggleMod());
    const float hopInNow = static_cast<float>(m_core->getHopSizeIn());
    const float hopOutNow = static_cast<float>(hopOut);
    const float timePos = static_cast<float>(m_core->getCurrentTimePosInternal());
    const float drift = 2.0f * pitch / stretch;
    m_outputFramesReturned = resampled;
    m_skip = static_cast<int>(static_cast<float>(m_skip) / pitch);
    m_timeOffset = static_cast<int>(static_cast<float>(resampled) / (toggleMod * stretch / pitch) - timePos);
    const float pending = static_cast<float>(m_outputCount + resampled + m_skip)
                              / (m_core->getInvPitchFactor() * hopOutNow) * hopInNow / toggleMod
                          - timePos;
    m_pendingTimeOffset = static_cast<int>(std::trunc(pending) - drift);
    m_timeOffset -= static_cast<int>(drift);
    const int hopGrowth = static_cast<int>(static_cast<float>(hopOut - hopOut0) / pitch);
    m_skip += hopGrowth;
    m_outputCount -= hopGrowth;

    // The resampler's first two frames are its delay: move the rest to the front.
    const int delivered = std::max(resampled - 2, 0);
    for (int ch = 0; ch < m_channels; ++ch)
        std::memmove(out[ch], out[ch] + 2, static_cast<std::size_t>(delivered) * sizeof(float));
    m_outputQueue.Reset(false);
    return delivered;
}

int CVorarorarV3Direct::PreFillData(float** in, int frames, float** out)
{
    if (m_inputStarted)
        return 0;
    const int samplesIn = m_core->getSamplesIn();
    const int blocks = samplesIn > 0 ? GetPreFramesNeeded() / samplesIn : 0;
    const int unused = GetNumOfInitialUnusedFrames();
    m_startHopIn = m_core->getHopSizeIn();
    m_outputFramesReturned = -unused;

    m_inputQueue.SetDataPtr(in, frames);
    for (int i = 0; i < blocks - 1; ++i)
        if (takeBlock(m_inputQueue, m_inputBlock.GetDataPtr(), samplesIn))
            m_core->fillData(m_inputBlock.GetDataPtr());
    takeInputBlock();
    if (!m_inputQueue.ReleaseDataPtr())
        m_inputQueue.DiscardDataPtr();
    runDueSteps();
    m_flushPending = true;
    const int written = out != nullptr ? GetProcessedData(out) : 0;

    const float toggleMod = static_cast<float>(m_core->getInfStretchToggleMod());
    const float position = static_cast<float>(written - unused)
                               / (m_core->getInvPitchFactor() * static_cast<float>(m_core->getHopSizeOut()))
                               * static_cast<float>(m_core->getHopSizeIn()) / toggleMod
                           - static_cast<float>(m_core->getCurrentTimePosInternal());
    m_timeOffset = static_cast<int>(position);
    m_inputStarted = true;
    return written;
}

int CVorarorarV3Direct::FlushBuffer(float** out)
{
    // Held with its clock stopped the core takes no input, so the count below would never run
    // out: refused, and the hold's release lets the flush go on.
    if (m_core->getHold() && !m_core->getHoldKeepTime())
        return 0;
    const int blockSize = m_core->getBlockSize();
    if (m_flushPending)
    {
        const int hopIn = m_core->getHopSizeIn();
        const int hopOut = std::max(m_core->getHopSizeOut(), 1);
        m_flushRemaining = m_inputQueue.GetSamplesBuffered() + (blockSize >> 1) + hopIn * ((blockSize >> 1) / hopOut + 1);
        m_flushPending = false;
    }
    if (m_flushRemaining < 0)
        return -1;

    // Feed what is left of the input, padded with silence.
    clearInputBlockHead();
    const int needed = GetFramesNeededIntern(0);
    m_flushRemaining -= needed;
    const int available = std::min(needed, m_inputQueue.GetSamplesBuffered());
    if (m_inputQueue.GetBlockPostIncrement(m_inputBlock.GetDataPtr(), available))
        boundInput(m_inputBlock.GetDataPtr(), available);

    runDueSteps();
    return GetProcessedData(out);
}

int CVorarorarV3Direct::ProcessBlockIntern(float** in, int frames, float** out)
{
    ProcessData(in, frames);
    runDueSteps();
    return out != nullptr ? GetProcessedData(out) : 0;
}

int CVorarorarV3Direct::ProcessBlockIntern(float** in, float** aux, int frames, float** out)
{
    ProcessData(in, aux, frames);
    runDueSteps();
    return out != nullptr ? GetProcessedData(out) : 0;
}

int CVorarorarV3Direct::SetStretchQPitchFactor(float& stretch, float pitch, bool smooth)
{
    if (m_primed)
        return k_resultFactorRefused;
    return m_core->setStretchPitchFactor(stretch, pitch, false, smooth);
}

int CVorarorarV3Direct::SetStretchPitchQFactor(float stretch, float& pitch, bool smooth)
{
    if (m_primed)
        return k_resultFactorRefused;
    return m_core->setStretchPitchFactor(stretch, pitch, true, smooth);
}

std::int64_t CVorarorarV3Direct::GetCurrentTimePos()
{
    return m_core->getCurrentTimePos() + m_timeOffset;
}

std::int64_t CVorarorarV3Direct::GetCurrentTimePosInternal()
{
    return m_core->getCurrentTimePosInternal() + m_timeOffset;
}

int CVorarorarV3Direct::SetStereoInputMode(VorarorarStereoInputMode_t mode)
{
    m_core->setStereoInputMode(mode);
    return k_resultOk;
}

int CVorarorarV3Direct::SetCutOffFreq(float hz)
{
    if (!std::isfinite(hz))
        return k_resultInvalidArgument;
    m_core->setCutOffFreq(hz, false);
    return k_resultOk;
}

int CVorarorarV3Direct::SetHold(bool hold, bool keep)
{
    return m_core->setHold(hold, keep);
}

void CVorarorarV3Direct::GetNextMinValidSyncPoint(int& inPos, int& outPos)
{
    const int blockSize = m_core->getBlockSize();
    inPos = static_cast<int>(GetCurrentTimePosInternal()) + blockSize;
    outPos = m_outputFramesReturned + blockSize;
}

bool CVorarorarV3Direct::IsReadyForNextSyncPoint() const
{
    return m_core->hasHitTransient() && !m_primed;
}

// Everything is checked before the core is touched: a refused sync point leaves the engine as it
// was. Positions are 64-bit so that far requests cannot overflow on the way to their checks.
int CVorarorarV3Direct::SetNextSyncPoint(int inPos, int outPos, float& pitch, bool keepTransient)
{
    if (!m_inputStarted)
        return k_resultNotAllowed;
    if (!std::isfinite(pitch) || pitch <= 0.0f)
        return k_resultFactorRefused;
    const std::int64_t half = m_core->getBlockSize() >> 1;
    const std::int64_t timePos = static_cast<int>(m_core->getCurrentTimePosInternal());
    const std::int64_t current = timePos + half + m_timeOffset;
    const std::int64_t deltaIn = inPos - current;
    if (deltaIn < half)
        return k_resultInvalidArgument;
    std::int64_t now = m_outputFramesReturned + half;
    if (outPos - now < half)
        return k_resultInvalidArgument;
    if (current - now == -1)
        now = current;
    const std::int64_t deltaOut = outPos - now;
    if (m_primed)
        return k_resultFactorRefused;

    // Clamped like the setters' stretch, before the search below spends time on one the buffers
    // could never hold.
    float ratio = std::min(static_cast<float>(deltaOut) / static_cast<float>(deltaIn), m_maxStretch);
    float quantised = ratio * pitch * pitch;
    int hop = m_core->getHopSizeInForStretch(quantised) / m_core->calcStretchToggleMod(quantised);

    // The stretch also moves the analysis hop; iterate until the hop it implies agrees with it.
    float correction = 0.0f;
    if (std::fabs(ratio * pitch) > 0.001f)
    {
        float estimate = ratio * pitch;
        for (int i = 0; i < 257; ++i)
        {
            const int hopIn = m_core->getHopSizeInForStretch(estimate);
            hop = (hop + hopIn / m_core->calcStretchToggleMod(estimate)) >> 1;
            correction = -static_cast<float>(m_startHopIn - hop) * estimate / static_cast<float>(deltaIn);
            const float next = ratio + correction;
            const bool settled = std::fabs(next - estimate) <= 0.001f;
            estimate = next;
            if (settled)
                break;
        }
    }
    ratio = std::min(ratio + correction, m_maxStretch);
    if (!m_core->factorsAccepted(ratio, pitch))
        return k_resultFactorRefused;
    const std::int64_t untilTransient = inPos - timePos;
    m_core->setNextTransientCounter(static_cast<int>(std::min<std::int64_t>(untilTransient, INT_MAX)), keepTransient);
    return SetStretchPitchQFactor(ratio, pitch, true);
}
