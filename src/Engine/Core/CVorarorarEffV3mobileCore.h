#pragma once

#include "Engine/Core/CVorarorarCoreBase.h"
#include "Engine/PhaseVocoder/CPhaseVocoderV3mobile.h"
#include "Engine/Resample/CFastResample.h"

// The lighter phase-vocoder core: the mobile vocoder stretches, the cubic resampler applies the
// pitch factor. Hop choice, toggle blocks for stretches above 6 and hold work as in the full
// phase-vocoder core; stretches up to 1.5 use a hop of a quarter block, and the produced length is
// kept on course by a simpler drift correction. No auxiliary input, no transient counter.
// One block is one vocoder frame of 5 x channels process steps (2 x channels in a toggle block).
class CVorarorarEffV3mobileCore : public CVorarorarCoreBase
{
public:
    // Vocoder sub-steps per channel that a toggle block leaves out (input, analysis, peaks).
    static constexpr int k_toggleSkipSteps = 3;

    CVorarorarEffV3mobileCore(int numChannels, float sampleRate, float minCombinedFactor);
    ~CVorarorarEffV3mobileCore() override = default;

    int init() override;
    int pvInit() override;
    void pvReset() override;
    int processData(float** in, float** out, int step) override;
    int processData(float** in, float** aux, float** out, int step) override;
    int resampleData(float** in, int frames, float** out, float factor) override;
    void fillData(float** in) override;
    int getNumOfProcessCalls(int outputDeficit) override;
    int getNextProcessCallStep() override { return m_nextStep; }
    int setStretchPitchFactor(float& stretch, float& pitch, bool pitchAbsorbsQuantisation, bool smooth) override;
    void setCutOffFreq(float hz, bool temporary) override;
    int setHold(bool hold, bool keepTime) override;
    void reset() override;
    int setFormantShift(float) override { return 0; }
    float getFormantShift() const override { return 0.0f; }
    int setFormantEstimationOrder(int) override { return 0; }
    int getFormantEstimationOrder() const override { return 0; }
    void scaleHop(float factor) override;
    int getPreFillSize() const override { return getBlockSize() / 2; }
    int getNumOfInitialUnusedOutputFrames() const override;
    int getMaxFramesNeeded() override;
    void setInternalBlockSizesAndQuantizeStretch(float& stretch) override;
    int getMinNumOfProcessCalls() const override { return (5 - k_toggleSkipSteps) * m_numChannels; }
    int getMaxNumOfProcessCalls() const override { return 5 * m_numChannels; }
    bool getIsAudioDataNeededForStep(int step) const override;

    float getCutOffFreq() const { return m_cutOffFreq; }
    CPhaseVocoderV3mobile& getVocoder() { return m_vocoder; }

private:
    // Step at which the current block began: 0, or 3 in a toggle block.
    int& resumeStep() { return m_stepCounterA; }
    int binForFrequency(float hz) const;
    // Pitch factor that steers the produced length back toward its target, by at most an octave.
    float driftCorrectedPitchFactor(double actual, double target) const;

    CPhaseVocoderV3mobile m_vocoder;
    CFastResample m_resampler;
    float m_cutOffFreq;
};
