/*
 * Builds the engine around one of three cores and forwards its calls to the scheduler, checking
 * arguments on the way. CreateInstance validates the request, makes the core, hands it to the
 * engine and runs Init, which must succeed before the instance is released to the caller. Setters
 * refuse unusable factors and limit the stretch before the scheduler sees them. Calls that take
 * audio arrays turn away null pointers and negative counts, answering with an error code or with 0
 * frames according to what the method returns.
 */
#include "Engine/Interface/CVorarorarProV3Direct.h"

#include "Engine/Core/CVorarorarEffV3mobileCore.h"
#include "Engine/Core/CVorarorarProCore.h"
#include "Engine/Core/RUrevavuzoZarU3Ravi.h"
#include "Engine/ResultCodes.h"
#include "Engine/Vector/VectorOperations.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace
{
constexpr float k_minSampleRate = 8000.0f;
constexpr float k_maxSampleRate = 384000.0f;
constexpr int k_maxChannels = 48;
constexpr int k_versionPhaseVocoder = 1;
constexpr int k_versionMobile = 2;
} // namespace

int CVorarorarProV3DirectIf::CreateInstance(CVorarorarProV3DirectIf*& instance, int numChannels, float sampleRate,
                                            VorarorarVersion_t version, float minCombinedFactor)
{
    vezVecLibDispatcher(-1);
    // The negated form matters: NaN fails both comparisons and is therefore refused, which testing
    // for below or above the limits would let through. The combined factor is checked the same
    // way.
    if (!(sampleRate >= k_minSampleRate && sampleRate <= k_maxSampleRate))
        return k_resultSampleRateOutOfRange;
    if (numChannels < 1 || numChannels > k_maxChannels)
        return k_resultChannelCountOutOfRange;
    if (!(minCombinedFactor > 0.0f && minCombinedFactor <= k_maxMinCombinedFactor))
        return k_resultInvalidArgument;

    // Whoever holds a part owns it: the core is this function's until the engine's constructor
    // has taken it, and either one frees it however far the creation got.
    std::unique_ptr<CVorarorarProV3Direct> engine;
    // engine is declared outside the try block so that the handler can still reach it and
    // de-initialise it.
    try
    {
        std::unique_ptr<CVorarorarCoreBase> core;
        if (version == k_versionPhaseVocoder)
            core.reset(new RUrevavuzoZarU3Ravi(numChannels, sampleRate, minCombinedFactor));
        else if (version == k_versionMobile)
            core.reset(new CVorarorarEffV3mobileCore(numChannels, sampleRate, minCombinedFactor));
        else
            core.reset(new CVorarorarProCore(numChannels, sampleRate, minCombinedFactor));
        // The product is truncated, so a scaled hop below one frame is refused. With a hop of 128,
        // a factor of 0.005 gives 0.64 and becomes 0, while 0.01 gives 1.28 and passes as 1. The
        // engine does not exist yet, so the local pointer frees the core on return.
        if (static_cast<int>(static_cast<float>(core->getHopSizeIn()) * minCombinedFactor) <= 0)
        {
            instance = nullptr;
            return k_resultInvalidArgument;
        }
        engine.reset(new CVorarorarProV3Direct(std::move(core), numChannels));
        // A failed Init may leave the engine partly set up, so DeInit runs first and the smart
        // pointer then deletes the object on return.
        if (engine->Init() != k_resultOk)
        {
            engine->DeInit();
            instance = nullptr;
            return k_resultOutOfMemory;
        }
    }
    catch (const std::bad_alloc&)
    {
        // engine is still null when memory ran out while making the core or the engine itself; it
        // is set only if Init threw.
        if (engine != nullptr)
            engine->DeInit();
        instance = nullptr;
        return k_resultOutOfMemory;
    }
    instance = engine.release();
    return k_resultOk;
}

int CVorarorarProV3DirectIf::DestroyInstance(CVorarorarProV3DirectIf* instance)
{
    // The destructor does not call DeInit itself, so it has to come before the delete. The pointer
    // is used at once and must not be null.
    instance->DeInit();
    delete instance;
    return k_resultOk;
}

CVorarorarProV3Direct::CVorarorarProV3Direct(std::unique_ptr<CVorarorarCoreBase> core, int numChannels)
    : m_scheduler(new CVorarorarV3Direct(numChannels, core.get()))
{
    // The scheduler owns the core from here; had it not been made, core would free it.
    core.release();
}

int CVorarorarProV3Direct::Init()
{
    const int result = m_scheduler->Init();
    // Whatever code the scheduler fails with, callers see the out-of-memory result.
    // m_maxFramesNeeded then keeps its former value.
    if (result != k_resultOk)
        return k_resultOutOfMemory;
    // The core's own figure follows its current hops; callers size their input by the one the
    // queues were sized with.
    m_maxFramesNeeded = m_scheduler->GetMaxFramesNeeded();
    return k_resultOk;
}

int CVorarorarProV3Direct::DeInit()
{
    m_scheduler->DeInit();
    return 0;
}

bool CVorarorarProV3Direct::factorsUsable(float stretch, float pitch) const
{
    // Stretch needs the isfinite test because infinity would pass the comparison with zero. Pitch
    // does not: its two bounds already exclude infinities, and NaN fails any comparison.
    return std::isfinite(stretch) && stretch > 0.0f && pitch >= k_minPitchFactor && pitch <= k_maxPitchFactor;
}

int CVorarorarProV3Direct::SetStretchQPitchFactor(float& stretch, float pitch, bool smooth)
{
    if (!factorsUsable(stretch, pitch))
        return k_resultFactorRefused;
    // The scheduler works on a local copy, so a refusal leaves the caller's stretch as it was. On
    // success the caller gets back the value really used: with a maximum of 4, a request for 10
    // goes in as 4 and returns as 4 after any quantisation.
    float clamped = std::min(stretch, GetMaxStretch());
    const int result = m_scheduler->SetStretchQPitchFactor(clamped, pitch, smooth);
    if (result == k_resultOk)
        stretch = clamped;
    return result;
}

int CVorarorarProV3Direct::SetStretchPitchQFactor(float stretch, float& pitch, bool smooth)
{
    if (!factorsUsable(stretch, pitch))
        return k_resultFactorRefused;
    // Stretch arrives by value, so the caller is not told when it was limited; only pitch is
    // passed by reference for the scheduler to adjust.
    return m_scheduler->SetStretchPitchQFactor(std::min(stretch, GetMaxStretch()), pitch, smooth);
}

int CVorarorarProV3Direct::SetEnvelopeFactor(float factor)
{
    // Both limits are accepted, so 0.0625 and 16 pass; NaN is refused. The factor goes straight to
    // the core, not through the scheduler.
    if (!(factor >= k_minEnvelopeFactor && factor <= k_maxEnvelopeFactor))
        return k_resultInvalidArgument;
    return m_scheduler->GetCore()->setFormantShift(factor);
}

int CVorarorarProV3Direct::SetEnvelopeOrder(int order)
{
    return m_scheduler->GetCore()->setFormantEstimationOrder(order);
}

int CVorarorarProV3Direct::PreFillData(float** in, int frames, float** out)
{
    // Only in is checked, since a null out is allowed here. PreProcessData has to write its output
    // and so refuses both.
    if (in == nullptr || frames < 0)
        return 0;
    return m_scheduler->PreFillData(in, frames, out);
}
int CVorarorarProV3Direct::GetNumOfInitialUnusedFrames() { return m_scheduler->GetNumOfInitialUnusedFrames(); }
int CVorarorarProV3Direct::PreProcessData(float** in, int frames, float** out, PreProcessOptimization_t mode)
{
    if (in == nullptr || out == nullptr || frames < 0)
        return 0;
    return m_scheduler->PreProcessData(in, frames, out, mode);
}
int CVorarorarProV3Direct::ProcessData(float** in, int frames)
{
    // This overload returns a result code, so bad arguments give an error and not the 0 that the
    // frame-counting methods use.
    if (in == nullptr || frames < 0)
        return k_resultInvalidArgument;
    return m_scheduler->ProcessData(in, frames);
}
int CVorarorarProV3Direct::ProcessData() { return m_scheduler->ProcessData(); }
int CVorarorarProV3Direct::GetProcessedData(float** out)
{
    if (out == nullptr)
        return 0;
    return m_scheduler->GetProcessedData(out);
}
int CVorarorarProV3Direct::GetNumOfProcessCalls() { return m_scheduler->GetNumOfProcessCalls(); }
int CVorarorarProV3Direct::GetFramesProcessed() { return m_scheduler->GetFramesProcessed(); }
int CVorarorarProV3Direct::GetPreFramesNeeded() { return m_scheduler->GetPreFramesNeeded(); }
int CVorarorarProV3Direct::GetFramesNeeded()
{
    // Keeps a request within the input buffer the caller sized from GetMaxFramesNeeded. If the
    // scheduler wants 1500 frames and the maximum is 1024, the caller is asked for 1024.
    return std::min(m_scheduler->GetFramesNeeded(), m_maxFramesNeeded);
}
int CVorarorarProV3Direct::GetMaxFramesNeeded() { return m_maxFramesNeeded; }
int CVorarorarProV3Direct::Reset() { return m_scheduler->Reset(); }
std::int64_t CVorarorarProV3Direct::GetCurrentTimePos() { return m_scheduler->GetCurrentTimePos(); }
int CVorarorarProV3Direct::FlushBuffer(float** out)
{
    // 0 and not -1, because -1 would tell the caller that the stream has been drained.
    if (out == nullptr)
        return 0;
    return m_scheduler->FlushBuffer(out);
}
int CVorarorarProV3Direct::SetStereoInputMode(VorarorarStereoInputMode_t mode) { return m_scheduler->SetStereoInputMode(mode); }
int CVorarorarProV3Direct::SetHold(bool hold, bool keep) { return m_scheduler->SetHold(hold, keep); }
int CVorarorarProV3Direct::SetNextSyncPoint(int inPos, int outPos, float& pitch, bool keepTransient)
{
    // A stretch of 1 passes its half of the test, so only the pitch is judged here; the stretch
    // follows from the two positions, which are left to the scheduler.
    if (!factorsUsable(1.0f, pitch))
        return k_resultFactorRefused;
    return m_scheduler->SetNextSyncPoint(inPos, outPos, pitch, keepTransient);
}
void CVorarorarProV3Direct::GetNextMinValidSyncPoint(int& inPos, int& outPos) { m_scheduler->GetNextMinValidSyncPoint(inPos, outPos); }
bool CVorarorarProV3Direct::IsReadyForNextSyncPoint() const { return m_scheduler->IsReadyForNextSyncPoint(); }
int CVorarorarProV3Direct::ProcessData(float** in, float** aux, int frames)
{
    if (in == nullptr || aux == nullptr || frames < 0)
        return k_resultInvalidArgument;
    return m_scheduler->ProcessData(in, aux, frames);
}
int CVorarorarProV3Direct::ProcessBlockIntern(float** in, int frames, float** out)
{
    // A null out is passed on, as the output is optional in both overloads.
    if (in == nullptr || frames < 0)
        return 0;
    return m_scheduler->ProcessBlockIntern(in, frames, out);
}
int CVorarorarProV3Direct::ProcessBlockIntern(float** in, float** aux, int frames, float** out)
{
    if (in == nullptr || aux == nullptr || frames < 0)
        return 0;
    return m_scheduler->ProcessBlockIntern(in, aux, frames, out);
}
int CVorarorarProV3Direct::GetFramesNeededIntern(int step) { return m_scheduler->GetFramesNeededIntern(step); }
void CVorarorarProV3Direct::reset_local() { m_scheduler->reset_local(); }
