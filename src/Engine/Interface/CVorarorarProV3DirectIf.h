#pragma once

#include <cstdint>

// The whole time-stretch and pitch-shift engine behind one abstract class.
//
// Audio is passed as arrays of numChannels pointers to non-interleaved 32-bit float channels;
// counts are frames per channel. Factors are linear: stretch 2 doubles the duration, pitch 2
// raises by an octave, the envelope (formant) factor 1 leaves the formants in place.
//
// Memory: CreateInstance allocates everything the instance will ever use. After it returns, no
// operation allocates, blocks, throws, does I/O or touches global state (apart from reading the
// process-wide vector-operation table filled by the first construction).
//
// Threads: none inside. One instance serves one thread at a time; the caller serialises all calls
// on an instance. Different instances may run on different threads.
//
// Results: int codes, 0 on success (see Engine/ResultCodes.h); FlushBuffer returns -1 once drained.
// A refused call (a code other than 0, or 0 frames for a null array) changes nothing.
//
// Input: any float values. A sample that is not finite or whose magnitude exceeds
// k_maxInputMagnitude is analysed as silence, so a broken frame is never heard and the output
// stays finite whatever the engine is given.
//
// The usual sequence: CreateInstance -> GetMaxFramesNeeded (sizes the caller's input buffer) ->
// SetStretchPitchQFactor / SetEnvelopeFactor -> GetPreFramesNeeded + PreProcessData once per note
// -> per block { GetFramesNeeded, ProcessData(in, n), GetNumOfProcessCalls, that many
// ProcessData(), GetProcessedData } -> FlushBuffer until it returns less than 1 -> Reset for the
// next note, DestroyInstance at the end.
class CVorarorarProV3DirectIf
{
public:
    // 1 = phase-vocoder core, 2 = mobile phase-vocoder core, anything else (0) = the Pro core.
    using VorarorarVersion_t = int;
    // 0 = hop scaling up to x2 during the start, 2 = up to x4, anything else (1) = none.
    using PreProcessOptimization_t = int;
    // 0 (default) = two channels processed as weighted sum and difference; other = as they are.
    using VorarorarStereoInputMode_t = int;

    // Pitch factors accepted: the pre-processing pass resamples a quarter hop (1/32 of a block) by
    // 1/pitch into a one-block buffer, and far upwards the time bookkeeping overflows.
    static constexpr float k_minPitchFactor = 1.0f / 32.0f;
    static constexpr float k_maxPitchFactor = 64.0f;
    // Envelope (formant) factors accepted: four octaves either way.
    static constexpr float k_minEnvelopeFactor = 1.0f / 16.0f;
    static constexpr float k_maxEnvelopeFactor = 16.0f;
    // Largest minimum combined factor: a floor above 1 would refuse the unity factors.
    static constexpr float k_maxMinCombinedFactor = 1.0f;
    // Input magnitudes above this are silence: far beyond any audio (2^16), yet small enough that
    // the largest transform's power spectrum stays inside single precision.
    static constexpr float k_maxInputMagnitude = 65536.0f;

    // 5000004 for a rate outside 8000 .. 384000 Hz, 5000005 for a channel count outside 1 .. 48,
    // 5000003 for a minimum combined factor that is not in (0, k_maxMinCombinedFactor] (instance
    // untouched in these three cases); otherwise instance is the new engine (0) or null (5000003 when the factor is
    // too small for the hop size, 1000001 when memory runs out or a part fails to initialise).
    static int CreateInstance(CVorarorarProV3DirectIf*& instance, int numChannels, float sampleRate,
                              VorarorarVersion_t version, float minCombinedFactor);
    // De-initialises, then deletes. The pointer must come from CreateInstance. Returns 0.
    static int DestroyInstance(CVorarorarProV3DirectIf* instance);

    virtual ~CVorarorarProV3DirectIf() = default;

    // Primes the engine with the start of the input without the cross-faded raw start; returns
    // the frames written to out (none for a null out). 0 for null in or negative frames.
    virtual int PreFillData(float** in, int frames, float** out) = 0;
    // Leading output frames that carry no signal yet.
    virtual int GetNumOfInitialUnusedFrames() = 0;
    // Once per stream, before any other input: GetPreFramesNeeded() frames in; writes the start of
    // the output (the raw input, resampled by the pitch factor) and returns its length, at most
    // GetMaxFramesNeeded() / k_minPitchFactor frames. 0 for null arrays or negative frames. Fewer
    // frames than asked for start the stream with silence.
    virtual int PreProcessData(float** in, int frames, float** out, PreProcessOptimization_t mode) = 0;
    // Queues frames of input (GetFramesNeeded() of them, at most GetMaxFramesNeeded()); returns 0,
    // or 5000003 (nothing queued) for null arrays or negative frames.
    virtual int ProcessData(float** in, int frames) = 0;
    // Runs one process step; returns 0.
    virtual int ProcessData() = 0;
    // Takes the output of the completed steps; returns the frames written (out needs room for
    // GetFramesProcessed() frames). 0 for a null out, which takes nothing.
    virtual int GetProcessedData(float** out) = 0;
    virtual int GetNumOfProcessCalls() = 0;
    virtual int GetFramesProcessed() = 0;
    virtual int GetPreFramesNeeded() = 0;
    // Never more than GetMaxFramesNeeded(): during the start-up hop scaling the blocks that cover
    // the cross-fade may want more, and then get it over the following calls.
    virtual int GetFramesNeeded() = 0;
    // The largest input request of any call; sizes the caller's input buffer.
    virtual int GetMaxFramesNeeded() = 0;
    // Stretch absorbs the quantisation of the internal factor (the caller's stretch is rewritten).
    // 2 when the factors are refused (not finite, not positive, pitch outside k_minPitchFactor ..
    // k_maxPitchFactor, combined factor below the minimum, or set between PreProcessData and the
    // first GetProcessedData); the old factors then stay. A stretch above what one block's buffers
    // hold is clamped to it.
    virtual int SetStretchQPitchFactor(float& stretch, float pitch, bool smooth) = 0;
    // The same, but the pitch absorbs the quantisation.
    virtual int SetStretchPitchQFactor(float stretch, float& pitch, bool smooth) = 0;
    // Back to the start of a new stream; allocates nothing.
    virtual int Reset() = 0;
    // Input position (frames) of the current output.
    virtual std::int64_t GetCurrentTimePos() = 0;
    // After the last input: frames written, -1 once drained. Input queued after a flush carries
    // the stream on, and its end is flushed afresh. 0 for a null out, and 0 while held
    // without keeping time (SetHold(true, false)): such an engine takes no input, so its output
    // would never end; release the hold to drain it. Neither refusal changes anything.
    virtual int FlushBuffer(float** out) = 0;
    virtual int SetStereoInputMode(VorarorarStereoInputMode_t mode) = 0;
    // Formant-shift factor (1 = none); 5000003 for a factor outside k_minEnvelopeFactor ..
    // k_maxEnvelopeFactor (or not finite), which leaves the old one.
    virtual int SetEnvelopeFactor(float factor) = 0;
    virtual int SetEnvelopeOrder(int order) = 0;
    virtual int SetHold(bool hold, bool keep) = 0;
    // Bends the stretch so input position inPos plays at output position outPos. 5000002 before
    // any input; 5000003 when either is closer than half a block; 2 for a pitch the setters
    // refuse, between PreProcessData and the first GetProcessedData, or when the implied stretch
    // is refused. The implied stretch is clamped like the setters'.
    virtual int SetNextSyncPoint(int inPos, int outPos, float& pitch, bool keepTransient) = 0;
    virtual void GetNextMinValidSyncPoint(int& inPos, int& outPos) = 0;
    virtual bool IsReadyForNextSyncPoint() const = 0;
    virtual int DeInit() = 0;
    // 0 or 1000001.
    virtual int Init() = 0;
    // Queues input together with an auxiliary signal at the output rate; returns 0, or 5000003
    // (nothing queued) for null arrays or negative frames.
    virtual int ProcessData(float** in, float** aux, int frames) = 0;
    // ProcessData, the due steps and GetProcessedData (when out is given) in one call; frames
    // written. 0 for null input arrays or negative frames.
    virtual int ProcessBlockIntern(float** in, int frames, float** out) = 0;
    virtual int ProcessBlockIntern(float** in, float** aux, int frames, float** out) = 0;
    virtual int GetFramesNeededIntern(int step) = 0;
    // Resets the scheduling state only, not the core.
    virtual void reset_local() = 0;
};
