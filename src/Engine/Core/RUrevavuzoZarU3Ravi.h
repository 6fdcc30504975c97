#pragma once

#include "Engine/Core/CVorarorarCoreBase.h"
#include "Engine/PhaseVocoder/CPhaseVocoderV3.h"
#include "Engine/Resample/CFastResample.h"

// Phase-vocoder core: stretches with the phase vocoder alone and applies the pitch factor with the
// cubic resampler. It chooses the analysis hop from the internal stretch and quantises the
// stretch to whole output samples per hop; stretches above 6 are split into repeated
// resyntheses without new input (toggle blocks), and hold freezes the output the same way.
// One block is one vocoder frame of 5 x channels process steps (2 x channels in a toggle block).
class RUrevavuzoZarU3Ravi : public CVorarorarCoreBase
{
public:
    // Vocoder sub-steps per channel that a toggle block leaves out (input, analysis, peaks).
    static constexpr int k_toggleSkipSteps = 3;

    RUrevavuzoZarU3Ravi(int numChannels, float sampleRate, float minCombinedFactor);
    ~RUrevavuzoZarU3Ravi() override = default;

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
    void setNextTransientCounter(int counter, bool enabled) override { m_vocoder.setNextTransientCounter(counter, enabled); }
    bool hasHitTransient() const override { return m_vocoder.hasHitTransient(); }

    void setAllowAuxProcessing(bool allow) { m_vocoder.setAllowAuxProcessing(allow); }
    bool getAllowAuxProcessing() const { return m_vocoder.getAllowAuxProcessing(); }
    void setDoAuxProcessing(bool on) { m_vocoder.setDoAuxProcessing(on); }
    void setCrossOverFreq(float hz);
    void restoreHops(int hopIn, int hopOut)
    {
        m_hopSizeIn = hopIn;
        m_hopSizeOut = hopOut;
    }
    float getCutOffFreq() const { return m_cutOffFreq; }
    CPhaseVocoderV3& getVocoder() { return m_vocoder; }

private:
    // Step at which the current block began: 0, or 3 in a toggle block.
    int& resumeStep() { return m_stepCounterA; }
    // Reference for the time-position offset, fixed by the first factors after a reset.
    int& timePosBase() { return m_stepCounterB; }
    int binForFrequency(float hz) const;

    CPhaseVocoderV3 m_vocoder;
    CFastResample m_resampler;
    float m_cutOffFreq;
};
