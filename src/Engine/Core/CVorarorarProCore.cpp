/*
 * Runs one block of audio as a numbered series of steps and hands back resampled output on the
 * last. The first steps split the input into a queued full band and an upper band, mark and
 * stretch the upper band by PSOLA, and leave the result in m_bandBuffer. The inner engine then
 * takes the queue hop by hop, reads that buffer as auxiliary input and writes its own output over
 * it, and the last step resamples the buffer. Hop sizes come from m_pvCore, so cached sizes and
 * step counts must be refreshed whenever its hops or toggle state change. init() must succeed
 * before audio is processed.
 */
#include "Engine/Core/CVorarorarProCore.h"

#include "Engine/ResultCodes.h"

#include <algorithm>
#include <cmath>
#include <new>

CVorarorarProCore::CVorarorarProCore(int numChannels, float sampleRate, float minCombinedFactor,
                                     AnalysisSettings analysis)
    : CVorarorarCoreBase(numChannels, sampleRate, minCombinedFactor),
      m_analysisSettings(analysis),
      m_resampler(numChannels, 4096, 1)
{
    // A quarter of the block, with splitHop() half of that: a block of 4096 gives a split size of
    // 1024 and a hop of 512. init() works it out again after the base init.
    m_splitSize = m_blockSize >> 2;
}

CVorarorarProCore::~CVorarorarProCore()
{
    deInit();
}

// Runs at the start of init() as well as from the destructor, so it has to cope with an object
// that was only partly built. Clearing each pointer keeps a second call from destroying anything
// twice. m_pvCore is only cleared, because it goes away with m_inner.
void CVorarorarProCore::deInit()
{
    CPitchMarksIf::DestroyInstance(m_marks);
    CPSOLAAnalysisEnhIf::DestroyInstance(m_analysis);
    PSOLASynthForVorarorarProV3::CPSOLASynthesisIf::DestroyInstance(m_synthesis);
    if (m_splitter != nullptr)
        CFFTSplitV3::DestroyInstance(m_splitter);
    m_marks = nullptr;
    m_analysis = nullptr;
    m_synthesis = nullptr;
    delete m_inner;
    m_inner = nullptr;
    m_pvCore = nullptr;
}

int CVorarorarProCore::pvInit()
{
    // The qualified call bypasses this class's reset(), whose reset_local() dereferences objects
    // that exist only after init().
    CVorarorarCoreBase::reset();
    return 0;
}

int CVorarorarProCore::init()
{
    deInit();
    if (CVorarorarCoreBase::init() != 0)
        return 1;
    try
    {
        m_pvCore = new RUrevavuzoZarU3Ravi(m_numChannels, m_sampleRate, m_minCombinedFactor);
        m_inner = new CVorarorarV3Direct(m_numChannels, m_pvCore);
        if (m_inner->Init(true) != k_resultOk)
        {
            // Deleting m_inner takes the vocoder core with it, so m_pvCore must be cleared here
            // and not deleted.
            delete m_inner;
            m_inner = nullptr;
            m_pvCore = nullptr;
            return k_resultOutOfMemory;
        }
        m_splitSize = m_blockSize >> 2;
        m_bandBuffer.initialize(m_numChannels, m_blockSize, true);
        m_fullBuffer.initialize(m_numChannels, m_blockSize, true);
        m_splitQueue.Init(m_numChannels, m_blockSize >> 1, 0, true);
    }
    catch (const std::bad_alloc&)
    {
        // If creating m_inner threw, nothing owns the vocoder core yet and it has to be deleted by
        // hand. Once m_inner exists, deInit() frees both.
        if (m_inner == nullptr)
            delete m_pvCore;
        deInit();
        return k_resultOutOfMemory;
    }
    // Needs the vocoder core's hops, so it follows the inner engine's Init, and it comes before
    // the PSOLA parts and the splitter because their buffers are sized from it. Later failures
    // return with the earlier objects in place; the next init() or the destructor frees them.
    m_maxFramesNeeded = getMaxFramesNeeded();

    if (CPitchMarksIf::CreateInstance(m_marks) != k_resultOk
        || m_marks->GenerateInitialBuffers(k_pitchMarkCapacity) != k_resultOk)
        return k_resultOutOfMemory;
    if (m_resampler.Init(m_blockSize) != 0)
        return 1;
    // The analysis gets one block of the band at a time and keeps less than two of its frames
    // (the default one, without a tracker); small engines keep their old size, smaller still.
    int analysisBuffer = m_maxFramesNeeded;
    if (m_analysisSettings.frameSize < 0 && m_analysisSettings.pitchTrack == 0)
        analysisBuffer = std::min(analysisBuffer, m_blockSize + 2 * CPSOLAAnalysis::k_longestDefaultFrame);
    if (CPSOLAAnalysisEnhIf::CreateInstance(m_analysis, m_marks, m_sampleRate, m_analysisSettings.frameSize,
                                            m_numChannels, m_analysisSettings.pitchTrack, m_analysisSettings.mode,
                                            analysisBuffer)
        != k_resultOk)
        return k_resultOutOfMemory;
    // What the PSOLA holds never grows while playing, and what it drops to make room is never
    // read again. Its input: the frames kept before the current grain, what the engine holds
    // but has not played (at most one of the largest requests) and the newest frames (another).
    // Its output: one block (the band's) and the grains around its end; the analysis finds no
    // period as long as the kept frames. Small engines keep their old sizes, smaller still.
    using PSOLASynthForVorarorarProV3::CPSOLASynthesis;
    // The second bound becomes the smaller one as soon as twice m_maxFramesNeeded exceeds k_guard.
    const int psolaInput = std::min(4 * m_maxFramesNeeded, CPSOLASynthesis::k_guard + 2 * m_maxFramesNeeded);
    const int psolaOutput = std::min(4 * m_maxFramesNeeded, CPSOLASynthesis::OutputCapacityFor(m_blockSize));
    if (PSOLASynthForVorarorarProV3::CPSOLASynthesisIf::CreateInstance(m_synthesis, m_marks, m_hopSizeOut,
                                                                       m_numChannels, psolaInput, psolaOutput)
        != k_resultOk)
        return k_resultOutOfMemory;
    m_synthesis->SetFormantPreservation(1);
    m_synthesis->SetTransientThreshold(0.7f);
    if (CFFTSplitV3::CreateInstance(m_splitter, static_cast<int>(m_sampleRate), m_numChannels, k_splitCrossoverHz,
                                    m_splitSize, m_maxFramesNeeded)
        != k_resultOk)
        return k_resultOutOfMemory;
    // Has to come last, since it dereferences every object created above.
    reset_local();
    return 0;
}

void CVorarorarProCore::reset_local()
{
    m_resampler.Reset();
    m_inner->Reset();
    m_marks->Reset();
    m_analysis->Reset();
    m_splitter->Reset();
    m_synthesis->Reset();
    m_splitQueue.Reset(false);
    m_bandBuffer.Clear();
    m_fullBuffer.Clear();
    m_pvCore->setBypassResampling(true);
    // This core steps the hop dither itself at the end of a block, so that the output hop cannot
    // change between the PSOLA step and the inner cycles.
    m_pvCore->setHopDitherSteppedByOwner(true);
    m_pvCore->setCrossOverFreq(k_splitCrossoverHz);
    m_crossoverHz = k_splitCrossoverHz;
    m_stepsPerBlock = k_fixedSteps;
    m_hopScale = 1.0f;
    m_splitFrames = 0;
    m_writeOffset = 0;
    // Steps 0 to 2 are the split, the analysis and the synthesis, so the first inner cycle starts
    // at step 3.
    m_cycleStart = 3;
    m_inputExhausted = false;
    m_innerCalls = m_inner->GetNumOfProcessCalls();
    m_vorarorarCalls = calcNumOfVorarorarCalls();
}

void CVorarorarProCore::reset()
{
    CVorarorarCoreBase::reset();
    reset_local();
}

// Number of inner hops in one block. With 512 samples in, a hop of 128 gives 4 cycles; a hop
// larger than m_samplesIn still gives 1, and a hop of zero gives 0.
int CVorarorarProCore::innerCycles() const
{
    const int hopIn = m_pvCore->getHopSizeIn();
    return hopIn > 0 ? std::max(hopIn, m_samplesIn) / hopIn : 0;
}

// Outside hold, the toggle count runs on through the block's cycles: with a count of 2 and a
// modulus of 3, cycle 1 starts a period. In hold only the first cycle can, and only at count 0.
bool CVorarorarProCore::cycleStartsTogglePeriod(int cycle) const
{
    const int count = m_pvCore->getInfStretchToggleCnt();
    if (m_pvCore->getHold())
        return cycle == 0 && count == 0;
    return (count + cycle) % m_pvCore->getInfStretchToggleMod() == 0;
}

// A cycle that starts a toggle period costs the larger number of calls. The extra one is the step
// in which runInnerCycleStep() collects the finished output.
int CVorarorarProCore::callsForCycle(int cycle) const
{
    return (cycleStartsTogglePeriod(cycle) ? m_pvCore->getMaxNumOfProcessCalls() : m_pvCore->getMinNumOfProcessCalls())
           + 1;
}

int CVorarorarProCore::calcNumOfVorarorarCalls() const
{
    const int cycles = innerCycles();
    int calls = 0;
    for (int i = 0; i < cycles; ++i)
        calls += callsForCycle(i);
    return calls;
}

// m_samplesIn must be set before the calls are counted, because innerCycles() reads it. With a
// split hop of 512 and vocoder hops of 128 in and 192 out, a block takes 512 samples and gives 192
// * 4 = 768; with 1024 in and 1536 out it is a single cycle of exactly those sizes. The input hop
// must not be zero here.
void CVorarorarProCore::refreshSizes()
{
    m_hopSizeIn = m_pvCore->getHopSizeIn();
    m_hopSizeOut = m_pvCore->getHopSizeOut();
    m_samplesIn = std::max(splitHop(), m_hopSizeIn);
    m_samplesOut = m_hopSizeOut * std::max(m_samplesIn / m_hopSizeIn, 1);
    m_innerCalls = m_inner->GetNumOfProcessCalls();
    m_vorarorarCalls = calcNumOfVorarorarCalls();
}

// Zero asks for the steps of the current block, a negative deficit needs none, and a positive one
// is answered by simulating blocks on local copies of the drift totals. At 768 frames a block and
// a factor of 1, a deficit of 1000 takes x from -1000 to -232 to 536, so two blocks are counted.
int CVorarorarProCore::getNumOfProcessCalls(int outputDeficit)
{
    if (outputDeficit == 0)
        return m_vorarorarCalls + m_stepsPerBlock;
    if (outputDeficit < 0)
        return 0;
    double x = -outputDeficit;
    double actual = m_actualOutput;
    double target = m_targetOutput;
    int calls = 0;
    int toggleIndex = 0;
    const int cycles = innerCycles();
    const int count = m_pvCore->getInfStretchToggleCnt();
    const int mod = m_pvCore->getInfStretchToggleMod();
    // The cast truncates, so the loop runs until x reaches at least 1; a deficit met exactly still
    // costs one more block.
    while (static_cast<int>(x) <= 0)
    {
        for (int i = 0; i < cycles; ++i)
        {
            const bool starts = m_pvCore->getHold() ? (toggleIndex + i == 0 && count == 0)
                                                    : (count + toggleIndex + i) % mod == 0;
            calls += (starts ? m_pvCore->getMaxNumOfProcessCalls() : m_pvCore->getMinNumOfProcessCalls()) + 1;
        }
        toggleIndex += cycles;
        calls += m_stepsPerBlock;
        const float r = calculateRealPitchFactor(actual - target);
        actual += static_cast<double>(static_cast<float>(m_samplesOut) / r);
        target += static_cast<double>(static_cast<float>(m_samplesOut) / m_pitchFactor);
        x += static_cast<double>(getSamplesOut()) / static_cast<double>(r);
        // Without output x would never rise and the loop would not end.
        if (m_samplesOut <= 0)
            break;
    }
    return calls;
}

// The inner engine does the whole combined stretch at a pitch of 1, and the resampler makes the
// pitch change. The call leaves in combined the stretch in effect, and one of the caller's factors
// is adjusted to match. For stretch 1.5 and pitch 2, a combined 3 that became 2.98 gives either
// pitch 1.987 or stretch 1.49.
int CVorarorarProCore::setStretchPitchFactor(float& stretch, float& pitch, bool pitchAbsorbsQuantisation, bool smooth)
{
    if (!factorsAccepted(stretch, pitch))
        return k_resultFactorRefused;

    const float previousPitch = m_pitchFactor;
    const float previousInvPitch = m_invPitchFactor;
    m_pitchFactor = pitch;
    m_invPitchFactor = 1.0f / pitch;
    float combined = pitch * stretch;

    const bool allowed = m_pvCore->getAllowAuxProcessing();
    // Auxiliary processing is permitted just for this call, then put back before the result is
    // tested, so a refusal cannot leave the permission changed.
    m_pvCore->setAllowAuxProcessing(true);
    const int result = m_inner->SetStretchQPitchFactor(combined, 1.0f, false);
    m_pvCore->setAllowAuxProcessing(allowed);
    if (result != 0)
    {
        // A refused factor leaves the previous pitch in force and the caller's values unwritten.
        m_pitchFactor = previousPitch;
        m_invPitchFactor = previousInvPitch;
        return k_resultFactorRefused;
    }

    m_hopSizeIn = m_pvCore->getHopSizeIn();
    m_hopSizeOut = m_pvCore->getHopSizeOut();
    m_invStretchFactor = 1.0f / combined;
    if (pitchAbsorbsQuantisation)
    {
        m_pitchFactor = combined / stretch;
        m_invPitchFactor = 1.0f / m_pitchFactor;
        pitch = m_pitchFactor;
    }
    else
        stretch = combined * m_invPitchFactor;

    m_synthesis->SetStretchFactor(combined);
    // Resampling by a pitch above 1 would fold the top of the spectrum back, so the band is
    // limited first: at 44100 Hz and pitch 2 the limit is 11025 Hz. It uses the pitch after any
    // quantisation was absorbed.
    setCutOffFreq(m_sampleRate * 0.5f * m_invPitchFactor, false);
    m_samplesIn = std::max(splitHop(), m_hopSizeIn);
    m_samplesOut = m_hopSizeOut * std::max(m_samplesIn / m_hopSizeIn, 1);

    // Above a stretch of 2 PSOLA's band shrinks fast: its repetitions would become audible.
    const float s = stretch;
    // The curve joins without a jump, as over is 1 at a stretch of 2. A stretch of 2.5 gives 1.5
    // cubed times 1500, or 5062.5 Hz, and 3 gives 12000 Hz, up to half the sample rate.
    if (s > 2.0f)
    {
        const float over = s - 1.0f;
        m_crossoverHz = std::min(over * over * over * k_splitCrossoverHz, m_sampleRate * 0.5f);
    }
    else
        m_crossoverHz = k_splitCrossoverHz;
    m_pvCore->setCrossOverFreq(m_crossoverHz);

    // Moves the output total by the difference between d frames before and after resampling. With
    // a block of 4096, equal hops and pitch 2, d is 2048 and the base lies 1024 above
    // m_nominalOutput; at pitch 1 nothing moves.
    const int d = (m_blockSize >> 1) - m_initialHopSize + m_hopSizeIn;
    const float df = static_cast<float>(d);
    const double base = m_nominalOutput - static_cast<double>(df * m_invPitchFactor - df);
    // Setting both totals alike removes any drift, so the new pitch applies at once. In the smooth
    // case m_actualOutput keeps its value, and the difference from the new target bends the real
    // pitch factor over the following blocks.
    if (!smooth || m_firstFactorSet)
    {
        m_actualOutput = m_targetOutput = base;
        m_realPitchFactor = m_pitchFactor;
    }
    else
    {
        m_targetOutput = base;
        m_realPitchFactor = calculateRealPitchFactor(m_actualOutput - m_targetOutput);
    }
    m_innerCalls = m_inner->GetNumOfProcessCalls();
    m_vorarorarCalls = calcNumOfVorarorarCalls();
    m_stretchFactor = m_pvCore->getStretchFactor();
    return 0;
}

void CVorarorarProCore::setCutOffFreq(float hz, bool)
{
    m_inner->SetCutOffFreq(hz);
}

void CVorarorarProCore::setStereoInputMode(StereoInputMode_t mode)
{
    CVorarorarCoreBase::setStereoInputMode(mode);
    m_inner->SetStereoInputMode(mode);
}

int CVorarorarProCore::setHold(bool hold, bool keepTime)
{
    if (m_inner->SetHold(hold, keepTime) != 0)
        return k_resultInvalidArgument;
    // Hold changes which cycles start a toggle period, and with that the step count of the block.
    refreshSizes();
    return 0;
}

std::int64_t CVorarorarProCore::getCurrentTimePosInternal() const
{
    // The prefill is longer than half a block by one split hop, and the same amount is taken off
    // the position here.
    return m_inner->GetCurrentTimePosInternal() - splitHop();
}

std::int64_t CVorarorarProCore::getCurrentTimePos() const
{
    return m_inner->GetCurrentTimePos() - splitHop();
}

int CVorarorarProCore::setFormantShift(float factor)
{
    // The finite test is needed for NaN, which would pass the comparison with zero.
    if (!std::isfinite(factor) || factor <= 0.0f)
        return k_resultInvalidArgument;
    m_splitter->SetEnvelopeShift(factor);
    return 0;
}

float CVorarorarProCore::getFormantShift() const
{
    return m_splitter->GetEnvelopeShift();
}

int CVorarorarProCore::setFormantEstimationOrder(int order)
{
    m_splitter->SetEnvelopeOrder(order);
    return 0;
}

int CVorarorarProCore::getFormantEstimationOrder() const
{
    return m_splitter->GetEnvelopeOrder();
}

void CVorarorarProCore::scaleHop(float factor)
{
    m_pvCore->scaleHop(factor);
    // Remembered because step 0 bars PSOLA replacement while the scale is above 1.
    m_hopScale = factor;
    refreshSizes();
}

int CVorarorarProCore::getSamplesIn() const
{
    // Zero tells the caller that the next block needs no new input.
    return getIsAudioDataNeededForStep(0) ? std::max(m_hopSizeIn, m_samplesIn) : 0;
}

int CVorarorarProCore::getInfStretchToggleCnt() const
{
    return m_pvCore->getInfStretchToggleCnt();
}

int CVorarorarProCore::getInfStretchToggleMod() const
{
    return m_pvCore->getInfStretchToggleMod();
}

bool CVorarorarProCore::getHoldKeepTime() const
{
    return m_pvCore->getHoldKeepTime();
}

void CVorarorarProCore::setNextTransientCounter(int counter, bool enabled)
{
    m_pvCore->setNextTransientCounter(counter, enabled);
}

bool CVorarorarProCore::hasHitTransient() const
{
    return m_pvCore->hasHitTransient();
}

int CVorarorarProCore::getNumOfInitialUnusedOutputFrames() const
{
    // The split's own delay is already inside the priming the vocoder receives through fillData;
    // counting it again (as a split hop times the stretch) would skip that much audio at every
    // start whenever the vocoder hop differs from the split hop.
    // The vocoder core counts its toggle lead at its own rate; here it is heard after resampling.
    const float lead = static_cast<float>(m_pvCore->getToggleLead());
    // Swaps the lead for its resampled length: a lead of 400 at pitch 2 adds 400 and takes off
    // 200.
    const int unused = m_pvCore->getNumOfInitialUnusedOutputFrames() + static_cast<int>(lead)
                       - static_cast<int>(lead * m_invPitchFactor);
    // Equal totals mean that no drift is being worked off, and only then is the output offset in
    // m_targetOutput taken into account.
    if (m_targetOutput == m_actualOutput)
        return static_cast<int>(static_cast<float>(static_cast<double>(unused) - m_targetOutput) + 2.0f);
    return unused + 2;
}

int CVorarorarProCore::getMaxFramesNeeded()
{
    // Sized for the smallest combined factor. The hops are put back as they were rather than
    // re-derived from the quantised stretch, which can land in a different hop class (2.2 does).
    const int savedHopIn = m_pvCore->getHopSizeIn();
    const int savedHopOut = m_pvCore->getHopSizeOut();
    float factor = m_minCombinedFactor;
    m_pvCore->setInternalBlockSizesAndQuantizeStretch(factor);
    m_hopSizeIn = m_pvCore->getHopSizeIn();
    m_hopSizeOut = m_pvCore->getHopSizeOut();
    const int s = getSamplesIn();
    // Amounts to the wanted output divided by the factor, plus one input block. With a prefill of
    // 2560, 512 samples each way and a factor of 0.5, it is (3072 / 256 + 1) * 512 = 6656 frames.
    const int result = static_cast<int>(
        (static_cast<float>(getPreFillSize() + m_samplesOut) / (static_cast<float>(s) * m_minCombinedFactor) + 1.0f)
        * static_cast<float>(s));
    m_pvCore->restoreHops(savedHopIn, savedHopOut);
    m_hopSizeIn = savedHopIn;
    m_hopSizeOut = savedHopOut;
    return result;
}

void CVorarorarProCore::setInternalBlockSizesAndQuantizeStretch(float& stretch)
{
    m_pvCore->setInternalBlockSizesAndQuantizeStretch(stretch);
    refreshSizes();
}

int CVorarorarProCore::getMinNumOfProcessCalls() const
{
    return k_fixedSteps + m_pvCore->getMaxNumOfProcessCalls() + 1;
}

// Assumes the smallest input hop, which packs the most cycles into a split hop, and charges each
// the larger call count. A split hop of 512 over a minimum of 128, at 6 calls, gives 4 + 7 * 4 =
// 32.
int CVorarorarProCore::getMaxNumOfProcessCalls() const
{
    return k_fixedSteps
           + (m_pvCore->getMaxNumOfProcessCalls() + 1) * (splitHop() / std::max(m_pvCore->getMinimumHopSizeIn(), 1));
}

// Here step counts whole blocks ahead, not process steps. Input is needed only if one of that
// block's cycles starts a toggle period and the queue does not already hold enough. With one cycle
// a block, count 1 and modulus 4, blocks 0 to 2 need none and block 3 may.
bool CVorarorarProCore::getIsAudioDataNeededForStep(int step) const
{
    if (m_pvCore == nullptr)
        return true;
    if (m_pvCore->getHold() && m_pvCore->getHoldKeepTime())
        return true;
    const int cycles = innerCycles();
    const int count = m_pvCore->getInfStretchToggleCnt();
    const int mod = m_pvCore->getInfStretchToggleMod();
    bool startsPeriod = false;
    for (int j = cycles * step; j < cycles * (step + 1); ++j)
        if ((count + j) % mod == 0)
            startsPeriod = true;
    return startsPeriod && m_splitQueue.GetSamplesBuffered() < (step + 1) * m_samplesIn;
}

int CVorarorarProCore::resampleData(float** in, int frames, float** out, float factor)
{
    return m_resampler.ProcessData(in, frames, out, factor);
}

// Primes the chain along the same route as a block, but asks the synthesis for no output and feeds
// the vocoder core directly. The band buffer becomes scratch for the hops, so this loop must
// follow the PSOLA calls that read it.
void CVorarorarProCore::fillData(float** in)
{
    float** full = m_fullBuffer.GetDataPtr();
    float** band = m_bandBuffer.GetDataPtr();
    m_splitFrames = m_splitter->ProcessData(in, full, band, getSamplesIn(), 0.0f);
    m_analysis->ProcessData(band, m_splitFrames);
    m_synthesis->GetFramesNeeded(0);
    m_synthesis->ProcessData(band, m_splitFrames, band);
    m_splitQueue.SetDataPtr(full, m_splitFrames);
    const int hop = m_hopSizeIn;
    while (hop > 0 && m_splitQueue.GetBlockPostIncrement(band, hop))
        m_pvCore->fillData(band);
    // The queue was handed a pointer into m_fullBuffer, which the next split overwrites, so it
    // must let go of it first.
    if (!m_splitQueue.ReleaseDataPtr())
        m_splitQueue.DiscardDataPtr();
    m_splitFrames = 0;
}

int CVorarorarProCore::processData(float** in, float**, float** out, int step)
{
    return processData(in, out, step);
}

// A cycle takes calls + 1 steps: the first feeds input and processes, the middle ones process, the
// last collects. With m_cycleStart 3 and 5 calls, steps 3 to 7 process, step 8 collects and the
// next cycle starts at 9.
void CVorarorarProCore::runInnerCycleStep(float** in, int step)
{
    const int k = step - m_cycleStart;
    const int calls = m_innerCalls;
    const int r = k % (calls + 1);
    if (r == 0)
    {
        const int frames = m_inner->GetFramesNeeded();
        // The caller's block rows serve as scratch for the inner engine's input.
        if (!m_splitQueue.GetBlockPostIncrement(in, frames))
        {
            m_inputExhausted = true;
            return;
        }
        m_inner->ProcessData(in, m_bandBuffer.GetOffsetPtr(m_writeOffset), frames);
        m_inner->ProcessData();
    }
    else if (r < calls)
        m_inner->ProcessData();
    else
    {
        // Overwrites the PSOLA frames that served as this cycle's auxiliary input.
        m_inner->GetProcessedData(m_bandBuffer.GetOffsetPtr(m_writeOffset));
        m_cycleStart += calls + 1;
        // The toggle has moved on, so the next cycle may need a different number of calls.
        m_innerCalls = m_inner->GetNumOfProcessCalls();
        // Keeps the next cycle on its own stretch of PSOLA frames, beyond the output just written.
        m_writeOffset += m_hopSizeOut;
    }
}

// Steps must be called in order from 0, and only the last returns frames. Two cycles of 6 steps
// make 16 in all: 3 to 14 run the inner engine and 15 resamples.
int CVorarorarProCore::processData(float** in, float** out, int step)
{
    const int total = getNumOfProcessCalls(0);
    m_nextStep = (step + 1) % total;
    float** band = m_bandBuffer.GetDataPtr();

    if (step == 0)
    {
        m_splitFrames = m_splitter->ProcessData(in, m_fullBuffer.GetDataPtr(), band, getSamplesIn(), 0.0f);
        m_splitQueue.SetDataPtr(m_fullBuffer.GetDataPtr(), m_splitFrames);
        // No PSOLA replacement while the vocoder repeats frames or runs on scaled hops.
        if (m_pvCore->getInfStretchToggleMod() > 1 || (m_pvCore->getHold() && m_pvCore->getHoldKeepTime())
            || m_hopScale > 1.0f)
            m_pvCore->setAllowAuxProcessing(false);
        else if (m_pvCore->getInfStretchToggleCnt() == 0 && m_hopScale == 1.0f)
            m_pvCore->setAllowAuxProcessing(true);
        if (m_hopScale <= 1.0f)
            m_pvCore->setDoAuxProcessing(true);
        m_writeOffset = 0;
        return 0;
    }
    if (step == 1)
    {
        m_analysis->ProcessData(band, m_splitFrames);
        // Marks and the synthesis index have to move together. With 300 marks and an index of 200,
        // 172 marks stay and the index becomes 72; requiring at least 129 keeps it above zero.
        if (m_marks->GetNumOfMarks() >= 257 && m_synthesis->GetLastPitchMarkIdx() >= 129)
        {
            m_marks->FlushPitchMarks(m_marks->GetNumOfMarks() - 128);
            m_synthesis->MoveLastIdx(-128);
        }
        else if (m_marks->GetNumOfMarks() > k_pitchMarkCapacity - k_pitchMarkHeadroom)
        {
            // The synthesis has stopped consuming marks: drop the oldest half rather than let the
            // store grow (an allocation) on the audio thread.
            const int drop = m_marks->GetNumOfMarks() - k_pitchMarkCapacity / 2;
            m_marks->FlushPitchMarks(m_marks->GetNumOfMarks() - drop);
            m_synthesis->MoveLastIdx(-drop);
        }
        return 0;
    }
    if (step == 2)
    {
        m_synthesis->SetCurrentPlayTime(static_cast<double>(m_inner->GetCurrentTimePosInternal() + m_pvCore->getHopSizeIn()));
        m_synthesis->GetFramesNeeded(m_samplesOut);
        // Works in place: the upper band goes in and its stretched version replaces it, with
        // enough frames for all inner cycles of the block.
        m_synthesis->ProcessData(band, m_splitFrames, band);
        m_splitFrames = 0;
        m_inputExhausted = false;
        m_cycleStart = 3;
        return 0;
    }
    if (step < total - 1)
    {
        // Once the queue runs short the remaining cycle steps do nothing, but they still count, so
        // the caller's step total holds.
        if (!m_inputExhausted)
            runInnerCycleStep(in, step);
        return 0;
    }

    if (!m_splitQueue.ReleaseDataPtr())
        m_splitQueue.DiscardDataPtr();
    m_innerCalls = m_inner->GetNumOfProcessCalls();
    m_vorarorarCalls = calcNumOfVorarorarCalls();
    m_firstFactorSet = false;
    // The factor is taken from the drift before this block is added. At 768 frames and pitch 2 the
    // target grows by 384; a real factor of 2.01 adds about 382 to the actual total, and the
    // difference feeds the next block.
    const float r = calculateRealPitchFactor(m_actualOutput - m_targetOutput);
    m_realPitchFactor = r;
    const float nominal = static_cast<float>(m_samplesOut) / m_pitchFactor;
    m_targetOutput += static_cast<double>(nominal);
    m_nominalOutput += static_cast<double>(nominal);
    m_actualOutput += static_cast<double>(static_cast<float>(m_samplesOut) / r);
    // A scale below 1 lasts for one block; a larger one stays until scaleHop() changes it.
    m_hopScale = std::max(m_hopScale, 1.0f);
    // The cap keeps the read inside the band buffer, which is m_blockSize frames long.
    const int produced = resampleData(band, std::min(m_samplesOut, m_blockSize), out, r);
    // The vocoder's output hop changes only between blocks: the PSOLA band and the inner cycles
    // of a block must agree on it.
    const int hopOut = m_pvCore->getHopSizeOut();
    m_pvCore->advanceHopDither(innerCycles());
    if (m_pvCore->getHopSizeOut() != hopOut)
        refreshSizes();
    return produced;
}
