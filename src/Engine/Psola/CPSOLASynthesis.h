#pragma once

#include "Engine/Memory/vezAllocator.h"
#include "Engine/Psola/CPitchMarks.h"

#include <limits>

namespace PSOLASynthForVorarorarProV3
{
// Pitch-synchronous overlap-add synthesis: follows a play time through the input at 1 / stretch
// input frames per output frame, and for every output period cuts a two-half-period grain around
// the pitch mark nearest the play time, fading it in over the pending tail of the previous grain.
// Marks repeat when stretching and are skipped when compressing, so the local period (pitch and
// formants) is kept. Optional: band-limited grain resampling by a pitch factor, verbatim copies
// of transients. All buffers are sized at creation; processing never allocates.
class CPSOLASynthesisIf
{
public:
    // capacity: frames of input held per channel, 0 for 131072; outputCapacity: frames of output
    // per channel, 0 for the same as the input. 0 or 1000001 (out null).
    static int CreateInstance(CPSOLASynthesisIf*& out, CPitchMarksIf* marks, int blockSize, int numChannels,
                              int capacity, int outputCapacity = 0);
    static int DestroyInstance(CPSOLASynthesisIf* synthesis);

    virtual ~CPSOLASynthesisIf() = default;

    virtual void Reset() = 0;
    virtual int Reset(int position) = 0;
    virtual void MoveLastIdx(int delta) = 0;
    // Appends frames of input and writes one block to out (which may alias in); 0, or -1 when no
    // pitch mark can be found (out untouched).
    virtual int ProcessData(float** in, int frames, float** out) = 0;
    virtual int GetFramesNeeded() = 0;
    virtual int GetFramesNeeded(int blockSize) = 0;
    virtual void SetPitchFactor(float pitch) = 0;
    virtual void SetFormantPreservation(int preserve) = 0;
    virtual void SetStretchFactor(float stretch) = 0;
    virtual void EnableTransientCopy(bool enable) = 0;
    virtual void SetTransientSize(int size) = 0;
    virtual void SetTransientThreshold(float threshold) = 0;
    virtual int GetFramesBuffered() const = 0;
    virtual float GetCurrentPitch() const = 0;
    virtual float GetCurrentEnergy() const = 0;
    virtual float GetCurrentOnset() const = 0;
    virtual void SetFreeze(bool freeze) = 0;
    virtual double GetCurrentPlayTime() const = 0;
    virtual void SetCurrentPlayTime(double time) = 0;
    virtual void SetOutputBufferSize(int blockSize) = 0;
    virtual int GetLastPitchMarkIdx() const = 0;
};

class CPSOLASynthesis : public CPSOLASynthesisIf, public vezAllocatedObject
{
public:
    // Output frames kept before the current grain, which grains may reach back into; also the input
    // kept before it once consumed. Every period the analysis gives is shorter.
    static constexpr int k_guard = 8192;
    static constexpr int k_sincLength = 768;
    static constexpr int k_sincOversampling = 256;
    static constexpr int k_fadeLength = 16384;
    static constexpr int k_gainChunk = 256;
    static constexpr int k_rampLength = 2048; // longest fade kept for reuse
    // How far the held input may move into its storage before it is copied back to the front.
    static constexpr int k_inputSlack = 16384;

    // Output frames per channel that hold one block and, around its end, a grain reaching back
    // and one reaching past it, for any period shorter than k_guard.
    static constexpr int OutputCapacityFor(int blockSize) { return blockSize + 2 * k_guard + 64; }

    CPSOLASynthesis(CPitchMarks* marks, int blockSize, int numChannels, int capacity, int outputCapacity = 0);
    ~CPSOLASynthesis() override;

    CPSOLASynthesis(const CPSOLASynthesis&) = delete;
    CPSOLASynthesis& operator=(const CPSOLASynthesis&) = delete;

    // 0, or 1000001 when an allocation fails.
    int Init();
    void DeInit();
    void InitTables(int length);

    void Reset() override;
    int Reset(int position) override;
    void MoveLastIdx(int delta) override;
    int ProcessData(float** in, int frames, float** out) override;
    int GetFramesNeeded() override;
    int GetFramesNeeded(int blockSize) override;
    void SetPitchFactor(float pitch) override;
    void SetFormantPreservation(int preserve) override { m_resampleGrains = (preserve == 0); }
    void SetStretchFactor(float stretch) override;
    void EnableTransientCopy(bool enable) override { m_transientCopy = enable; }
    void SetTransientSize(int size) override { m_transientSize = size; }
    void SetTransientThreshold(float threshold) override { m_transientThreshold = threshold; }
    int GetFramesBuffered() const override { return m_framesBuffered; }
    float GetCurrentPitch() const override;
    float GetCurrentEnergy() const override;
    float GetCurrentOnset() const override;
    void SetFreeze(bool freeze) override;
    double GetCurrentPlayTime() const override;
    void SetCurrentPlayTime(double time) override;
    void SetOutputBufferSize(int blockSize) override { m_blockSize = blockSize; }
    int GetLastPitchMarkIdx() const override { return m_lastIdx; }

    const float* GetSincTable() const { return m_sinc; }
    const float* GetFadeTable() const { return m_fade; }

private:
    void PushIntoOutputBuffer(int fadeInLength, int period, int mark);
    void PushTransIntoOutputBuffer(int fadeInLength, int period, int mark);
    void PushIntoOutputBufferRes(int fadeInLength, int period, int mark);
    void PushTransIntoOutputBufferRes(int fadeInLength, int period, int mark);

    void setFadeStep(int length);
    float fadeAt(int j) const;
    // fadeAt(first) .. fadeAt(first + count - 1) into gains.
    void fadeGains(int first, int count, float* gains) const;
    // The fade gains of the current step for 0 .. length - 1, kept for the next grains of the same
    // step; null when length exceeds the kept ramps.
    const float* cachedRamp(int length);
    // apply(first, count, gains) over 0 .. length - 1 in one piece or several.
    template <typename Apply>
    void withFadeGains(int length, Apply&& apply);
    // Whether input indices first .. first + count - 1 all lie in the input storage.
    bool inputCovers(int first, int count) const;
    // The held input starts start frames into its storage.
    void setInputStart(int start);
    // Forgets the oldest frames of the held input.
    void dropInput(int frames);
    float inputSample(int channel, int index) const;
    float interpolate(int channel, int position, int fraction) const;
    bool grainFits(int period) const;
    void deliverBlock(float** out);
    // Widens the span of output storage written since the last reset (indices may be negative).
    void markWritten(int begin, int end);

    CPitchMarks* m_marks;
    float** m_inputStorage = nullptr;
    float** m_input = nullptr; // each m_inputStart floats into its storage
    float** m_outputStorage = nullptr;
    float** m_output = nullptr;

    float m_fadeStep = 0.0f;
    float m_stretch = 1.0f;
    float m_invStretch = 1.0f;
    float m_pitch = 1.0f;
    float m_invPitch = 1.0f;
    float m_transientThreshold = 0.7f;
    float m_maxInvPitch = 1.0f;
    float m_minPitch = 1.0f;
    float m_maxInvStretch = 1.0f;
    float m_resampleGain = 0.99f;
    float m_kaiserBeta = 9.0f;
    float m_sincCutoff = 0.90234375f;
    float* m_sinc = nullptr;
    float* m_sincDifference = nullptr;
    float* m_fade = nullptr;
    float* m_ramps = nullptr; // two ramps of k_rampLength fade gains
    float m_rampStep[2] = {-1.0f, -1.0f};
    int m_rampCount[2] = {0, 0};
    int m_lastRamp = 0;
    double m_playTime = 0.0;
    int m_numChannels;
    int m_inputCapacity;
    int m_outputCapacity;
    int m_blockSize;
    int m_inputFill = 0;
    int m_inputStart = 0;
    int m_outputEnd = 0;
    int m_framesBuffered = 0;
    int m_writtenBegin = std::numeric_limits<int>::max();
    int m_writtenEnd = std::numeric_limits<int>::min();
    int m_inputOffset = 0;
    int m_curPeriod = 0;
    int m_period = 0;
    int m_lastTransientPos = 0;
    int m_markPos = 0;
    int m_curIdx = 0;
    int m_lastIdx = 0;
    int m_repeat = 1;
    int m_transientSize = 1024;
    int m_sincStep = 128 * 256;
    bool m_lastWasTransient = false;
    bool m_resampleGrains = true;
    bool m_transientCopy = false;
};
} // namespace PSOLASynthForVorarorarProV3
