#pragma once

#include "Engine/Interface/CVorarorarProV3DirectIf.h"
#include "Engine/Memory/vezAllocator.h"
#include "Engine/Scheduler/CVorarorarV3Direct.h"

#include <memory>

// The concrete engine: a thin facade over one block scheduler, which owns the chosen core. It adds
// the argument checks a real-time caller needs: refused factors never reach the core, and the
// stretch is clamped so one block's output always fits the buffers sized at initialisation.
class CVorarorarProV3Direct : public CVorarorarProV3DirectIf, public vezAllocatedObject
{
public:
    // Takes ownership of core, which is freed with the engine, or at once when the engine cannot
    // be made.
    CVorarorarProV3Direct(std::unique_ptr<CVorarorarCoreBase> core, int numChannels);
    ~CVorarorarProV3Direct() override = default;

    CVorarorarProV3Direct(const CVorarorarProV3Direct&) = delete;
    CVorarorarProV3Direct& operator=(const CVorarorarProV3Direct&) = delete;

    int PreFillData(float** in, int frames, float** out) override;
    int GetNumOfInitialUnusedFrames() override;
    int PreProcessData(float** in, int frames, float** out, PreProcessOptimization_t mode) override;
    int ProcessData(float** in, int frames) override;
    int ProcessData() override;
    int GetProcessedData(float** out) override;
    int GetNumOfProcessCalls() override;
    int GetFramesProcessed() override;
    int GetPreFramesNeeded() override;
    int GetFramesNeeded() override;
    int GetMaxFramesNeeded() override;
    int SetStretchQPitchFactor(float& stretch, float pitch, bool smooth) override;
    int SetStretchPitchQFactor(float stretch, float& pitch, bool smooth) override;
    int Reset() override;
    std::int64_t GetCurrentTimePos() override;
    int FlushBuffer(float** out) override;
    int SetStereoInputMode(VorarorarStereoInputMode_t mode) override;
    int SetEnvelopeFactor(float factor) override;
    int SetEnvelopeOrder(int order) override;
    int SetHold(bool hold, bool keep) override;
    int SetNextSyncPoint(int inPos, int outPos, float& pitch, bool keepTransient) override;
    void GetNextMinValidSyncPoint(int& inPos, int& outPos) override;
    bool IsReadyForNextSyncPoint() const override;
    int DeInit() override;
    int Init() override;
    int ProcessData(float** in, float** aux, int frames) override;
    int ProcessBlockIntern(float** in, int frames, float** out) override;
    int ProcessBlockIntern(float** in, float** aux, int frames, float** out) override;
    int GetFramesNeededIntern(int step) override;
    void reset_local() override;

    // Largest stretch accepted; larger requests are clamped to it.
    float GetMaxStretch() const { return m_scheduler->GetMaxStretch(); }
    CVorarorarV3Direct& GetScheduler() { return *m_scheduler; }

private:
    bool factorsUsable(float stretch, float pitch) const;

    std::unique_ptr<CVorarorarV3Direct> m_scheduler;
    int m_maxFramesNeeded = 0;
};
