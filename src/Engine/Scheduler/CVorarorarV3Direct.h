#pragma once

#include "Engine/Buffer/CBuffSrc.h"
#include "Engine/Buffer/CTBuffer.h"
#include "Engine/Core/CVorarorarCoreBase.h"
#include "Engine/Memory/vezAllocator.h"
#include "Engine/Scheduler/CVorarorarV3DirectIf.h"

// Sits between a caller with buffers of any length and a core that works in fixed blocks and
// numbered process steps: queues input, cuts it into the core's blocks, runs one core step per
// ProcessData() call, collects the output, hides the core's start-up latency with a
// pre-processing pass and a cross-fade, drains the engine at the end of input, and can bend the
// stretch so an input position meets a chosen output position (sync points). Owns its core.
// All buffers are sized in Init; nothing allocates afterwards.
class CVorarorarV3Direct : public CVorarorarV3DirectIf, public vezAllocatedObject
{
public:
    // Takes ownership of core (created with vezAllocator-backed new) once made: if the
    // constructor throws, core is still the caller's.
    CVorarorarV3Direct(int channels, CVorarorarCoreBase* core);
    ~CVorarorarV3Direct() override;

    CVorarorarV3Direct(const CVorarorarV3Direct&) = delete;
    CVorarorarV3Direct& operator=(const CVorarorarV3Direct&) = delete;

    // 0, or 1000001 when the core or a buffer cannot be initialised. A scheduler whose owner only
    // queues input and runs steps (never PreProcessData, PreFillData or FlushBuffer) hands each
    // step's output straight to GetProcessedData, so its output queue never holds a frame:
    // stepsOnly gives that queue no capacity.
    int Init(bool stepsOnly = false);
    void DeInit();
    void reset_local();

    int PreFillData(float** in, int frames, float** out) override;
    int GetNumOfInitialUnusedFrames() override;
    int PreProcessData(float** in, int frames, float** out, PreProcessOptimization_t mode) override;
    int ProcessData(float** in, int frames) override;
    int ProcessData() override;
    // The auxiliary input is consumed at the core's output hop rate.
    int ProcessData(float** in, float** aux, int frames);
    int GetProcessedData(float** out) override;
    int GetNumOfProcessCalls() override;
    int GetFramesProcessed() override;
    int GetPreFramesNeeded() override;
    int GetFramesNeeded() override;
    int GetMaxFramesNeeded() override;
    // Both return 2 and change nothing between PreProcessData and the first GetProcessedData.
    int SetStretchQPitchFactor(float& stretch, float pitch, bool smooth) override;
    int SetStretchPitchQFactor(float stretch, float& pitch, bool smooth) override;
    int Reset() override;
    std::int64_t GetCurrentTimePos() override;
    std::int64_t GetCurrentTimePosInternal();
    // Frames written, or -1 once drained (until Reset).
    int FlushBuffer(float** out) override;
    int SetStereoInputMode(VorarorarStereoInputMode_t mode) override;
    int SetCutOffFreq(float hz) override;
    int SetHold(bool hold, bool keep) override;
    int SetNextSyncPoint(int inPos, int outPos, float& pitch, bool keepTransient) override;
    void GetNextMinValidSyncPoint(int& inPos, int& outPos) override;
    bool IsReadyForNextSyncPoint() const override;

    int ProcessBlockIntern(float** in, int frames, float** out);
    int ProcessBlockIntern(float** in, float** aux, int frames, float** out);
    int GetFramesNeededIntern(int step);

    CVorarorarCoreBase* GetCore() { return m_core; }
    // Largest stretch one block's buffers hold; the facade clamps to it, and so do sync points.
    float GetMaxStretch() const { return m_maxStretch; }

private:
    void runDueSteps();
    void takeInputBlock();
    // frames frames from queue into rows, bounded; false (rows untouched) when fewer are queued.
    bool takeBlock(CBuffSrc& queue, float** rows, int frames);
    // The same, but rows are silenced when fewer are queued.
    void takeBlockOrSilence(CBuffSrc& queue, float** rows, int frames);
    void boundInput(float** rows, int frames) const;
    void appendToOutputQueue(int frames);
    void clearInputBlockHead();

    int m_channels;
    CVorarorarCoreBase* m_core;

    CBuffSrc m_inputQueue;
    CBuffSrc m_auxQueue;
    CBuffSrc m_outputQueue;
    CTBuffer<float> m_inputBlock;
    CTBuffer<float> m_auxBlock;
    CTBuffer<float> m_fadeBuffer;

    int m_framesProduced = 0;
    int m_flushRemaining = -1;
    int m_fadeLength = 0;
    int m_outputCount = 0;
    int m_pendingTimeOffset = 0;
    int m_timeOffset = 0;
    int m_startHopIn = 0;
    int m_outputFramesReturned = 0;
    int m_skip = 0;
    bool m_primed = false;
    bool m_inputStarted = false;
    bool m_flushPending = true;
    bool m_skipPending = false;
    bool m_auxPresent = false;
    float m_hopScale = 1.0f;
    float m_maxStretch = 1.0f;
};
