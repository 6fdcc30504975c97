#pragma once

#include "Engine/Memory/vezAllocator.h"

#include <climits>
#include <cstdint>

// Abstract base of the processing cores. It fixes block and hop sizes by sample rate, keeps the
// stretch, pitch and time-position state every core shares, decides how an extreme stretch is
// split into repeated smaller ones (infinite-stretch toggling), corrects the applied pitch factor
// so the output never drifts from its nominal length, and offers the stereo sum/difference
// transform the cores apply around their processing. The block scheduler reaches a core only
// through these virtual operations. Lifecycle: construct -> init() -> processing, reset() per new
// stream -> deInit() before deletion. One thread at a time.
class CVorarorarCoreBase : public vezAllocatedObject
{
public:
    // 0 = a two-channel core processes a weighted sum and difference; other values = as they are.
    using StereoInputMode_t = int;

    // Stretch above which infinite-stretch toggling starts.
    static constexpr float k_kickInFactor = 6.0f;

    CVorarorarCoreBase(int numChannels, float sampleRate, float minCombinedFactor);
    virtual ~CVorarorarCoreBase() = default;

    CVorarorarCoreBase(const CVorarorarCoreBase&) = delete;
    CVorarorarCoreBase& operator=(const CVorarorarCoreBase&) = delete;

    virtual void deInit() {}
    // Block and hop sizes by rate, then the derived core's pvInit().
    virtual int init();
    virtual int pvInit() = 0;
    virtual void pvReset() = 0;
    virtual int processData(float** in, float** out, int step) = 0;
    virtual int processData(float** in, float** aux, float** out, int step) = 0;
    // The longest output hop of auxiliary input processData reads (0 for a core that ignores it;
    // unbounded here). A hop longer than that is played without auxiliary input, and the
    // scheduler keeps no room beyond it.
    virtual int getAuxFramesRead() const { return INT_MAX; }
    virtual int resampleData(float** in, int frames, float** out, float factor) = 0;
    virtual void fillData(float** in) = 0;
    virtual int getNumOfProcessCalls(int outputDeficit) = 0;
    virtual int getNextProcessCallStep() = 0;
    virtual int setStretchPitchFactor(float& stretch, float& pitch, bool pitchAbsorbsQuantisation,
                                      bool smooth) = 0;
    virtual void setStereoInputMode(StereoInputMode_t mode) { m_stereoInputMode = mode; }
    virtual void setCutOffFreq(float hz, bool flag) = 0;
    virtual int setHold(bool hold, bool keepTime) = 0;
    // The reset values of the shared state, then the derived core's pvReset().
    virtual void reset();
    virtual std::int64_t getCurrentTimePosInternal() const;
    virtual std::int64_t getCurrentTimePos() const { return getCurrentTimePosInternal() + m_timePosOffset; }
    virtual void setCurrentTimePos(long long position) { m_currentTimePos = static_cast<double>(position); }
    virtual int setFormantShift(float factor) = 0;
    virtual float getFormantShift() const = 0;
    virtual int setFormantEstimationOrder(int order) = 0;
    virtual int getFormantEstimationOrder() const = 0;
    virtual void scaleHop(float factor) = 0;
    virtual int getPreFillSize() const = 0;
    virtual int getHopSizeIn() const { return m_hopSizeIn; }
    virtual int getHopSizeOut() const { return m_hopSizeOut; }
    virtual int getSamplesIn() const { return m_samplesIn; }
    virtual int getSampleSizeIn() const { return m_samplesIn; }
    virtual int getSamplesOut() const { return m_samplesOut; }
    virtual float getSampleRate() const { return m_sampleRate; }
    virtual int getBlockSize() const { return m_blockSize; }
    virtual float getStretchFactor() const { return m_stretchFactor; }
    virtual float getPitchFactor() const { return m_pitchFactor; }
    virtual float getRealPitchFactor() const { return m_realPitchFactor; }
    virtual float getInvPitchFactor() const { return m_invPitchFactor; }
    virtual int getInfStretchToggleCnt() const { return m_toggleCnt; }
    virtual int getInfStretchToggleMod() const { return m_toggleMod; }
    virtual bool getHoldKeepTime() const { return m_holdKeepTime; }
    virtual bool getHold() const { return m_hold; }
    virtual int getNumOfInitialUnusedOutputFrames() const = 0;
    virtual int getMaxFramesNeeded() = 0;
    virtual void setInternalBlockSizesAndQuantizeStretch(float& stretch) = 0;
    // The analysis hop setInternalBlockSizesAndQuantizeStretch would choose for stretch, with
    // stretch quantised to it, leaving the core unchanged. A core whose hops do not follow the
    // stretch keeps its own.
    virtual int getHopSizeInForStretch(float& stretch) const
    {
        (void)stretch;
        return getHopSizeIn();
    }
    virtual void setBypassResampling(bool bypass) { m_bypassResampling = bypass; }
    virtual int getMinNumOfProcessCalls() const = 0;
    virtual int getMaxNumOfProcessCalls() const = 0;
    virtual int getMinimumHopSizeIn() const { return m_blockSize >> 6; }
    virtual bool getIsAudioDataNeededForStep(int) const { return true; }
    virtual float getMinCombinedFactor() const { return m_minCombinedFactor; }
    virtual void setNextTransientCounter(int, bool) {}
    virtual bool hasHitTransient() const { return true; }
    virtual float getInfiniStretchKickInFactor() const { return m_kickInFactor; }
    // Toggle period for stretch s: 1 up to the kick-in factor; otherwise the smallest period >= 2
    // whose stretch per step s / period is at most 4 and not a whole number.
    virtual int calcStretchToggleMod(float stretch) const;
    // Applied to a core's input before processing (frames frames of every channel).
    virtual void scrambleChannels(float** data, int frames);
    // The inverse, over hopSizeOut frames of the output.
    virtual void descrambleChannels(float** data);
    // Pitch factor that pulls the produced output back towards its target length; drift is the
    // actual minus the target output in frames. Never corrects by more than a factor of 2.
    virtual float calculateRealPitchFactor(double drift);

    int getNumChannels() const { return m_numChannels; }
    // What every core's setStretchPitchFactor accepts: finite, positive factors whose product
    // reaches the minimum combined factor (less a hair of single-precision rounding).
    bool factorsAccepted(float stretch, float pitch) const;

protected:
    // Block size by rate: 2048 below 32 kHz, doubling at 32, 64, 128 and 256 kHz.
    static int blockSizeForRate(float sampleRate);
    void setSizesByRate();
    void resetSharedState();

    float m_stretchFactor = 1.0f;
    float m_pitchFactor = 1.0f;
    float m_realPitchFactor = 1.0f;
    float m_invPitchFactor = 1.0f;
    float m_minCombinedFactor;
    float m_sampleRate;
    float m_invStretchFactor = 1.0f;
    float m_kickInFactor = k_kickInFactor;
    float m_driftPeak = 0.0f;
    int m_numChannels;
    int m_hopSizeIn = 0;
    int m_initialHopSize = 0;
    int m_hopSizeOut = 0;
    int m_samplesIn = 0;
    int m_samplesOut = 0;
    int m_blockSize = 0;
    int m_nextStep = 0;
    int m_stepsPerBlock = 0;
    int m_stepCounterA = 0;
    int m_stepCounterB = 0;
    int m_timePosOffset = 0;
    int m_stepAccumulator = 0;
    double m_currentTimePos = 0.0;
    bool m_firstFactorSet = true;
    bool m_bypassResampling = false;
    double m_nominalOutput = 0.0;
    double m_actualOutput = 0.0;
    double m_targetOutput = 0.0;
    bool m_hold = false;
    bool m_holdKeepTime = false;
    int m_toggleMod = 1;
    int m_toggleCnt = 0;
    int m_toggleWorking = 0;
    StereoInputMode_t m_stereoInputMode = 0;
};
