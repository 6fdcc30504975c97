#pragma once

#include <cstdint>

// Block scheduler contract: the caller hands over and takes back non-interleaved float buffers of
// any length (arrays of channel pointers, counts in frames per channel); the scheduler cuts them
// into a core's fixed blocks and lets the caller spread a block's work over several short calls.
// Calling order: Init -> [factor setters] -> optionally PreProcessData once -> repeat
// { GetFramesNeeded, ProcessData(in, n), GetNumOfProcessCalls, that many ProcessData(),
// GetProcessedData } -> FlushBuffer until it returns less than 1 -> Reset or DeInit.
// Nothing allocates after Init; nothing blocks or throws; one thread at a time.
class CVorarorarV3DirectIf
{
public:
    // 0: hop scaling up to x2 during the start, 2: up to x4, other values: none.
    using PreProcessOptimization_t = int;
    // Passed to the core unchanged (0 = stereo sum/difference processing).
    using VorarorarStereoInputMode_t = int;

    virtual ~CVorarorarV3DirectIf() = default;

    virtual int PreFillData(float** in, int frames, float** out) = 0;
    virtual int GetNumOfInitialUnusedFrames() = 0;
    virtual int PreProcessData(float** in, int frames, float** out, PreProcessOptimization_t mode) = 0;
    virtual int ProcessData(float** in, int frames) = 0;
    virtual int ProcessData() = 0;
    virtual int GetProcessedData(float** out) = 0;
    virtual int GetNumOfProcessCalls() = 0;
    virtual int GetFramesProcessed() = 0;
    virtual int GetPreFramesNeeded() = 0;
    virtual int GetFramesNeeded() = 0;
    virtual int GetMaxFramesNeeded() = 0;
    virtual int SetStretchQPitchFactor(float& stretch, float pitch, bool smooth) = 0;
    virtual int SetStretchPitchQFactor(float stretch, float& pitch, bool smooth) = 0;
    virtual int Reset() = 0;
    virtual std::int64_t GetCurrentTimePos() = 0;
    virtual int FlushBuffer(float** out) = 0;
    virtual int SetStereoInputMode(VorarorarStereoInputMode_t mode) = 0;
    virtual int SetCutOffFreq(float hz) = 0;
    virtual int SetHold(bool hold, bool keep) = 0;
    virtual int SetNextSyncPoint(int inPos, int outPos, float& pitch, bool keepTransient) = 0;
    virtual void GetNextMinValidSyncPoint(int& inPos, int& outPos) = 0;
    virtual bool IsReadyForNextSyncPoint() const = 0;
};
