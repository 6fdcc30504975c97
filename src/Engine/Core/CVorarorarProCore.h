#pragma once

#include "Engine/Buffer/CBuffSrc.h"
#include "Engine/Buffer/CTBuffer.h"
#include "Engine/Core/CVorarorarCoreBase.h"
#include "Engine/Core/RUrevavuzoZarU3Ravi.h"
#include "Engine/Psola/CPSOLAAnalysis.h"
#include "Engine/Psola/CPSOLASynthesis.h"
#include "Engine/Psola/CPitchMarks.h"
#include "Engine/Resample/CFastResample.h"
#include "Engine/Scheduler/CVorarorarV3Direct.h"
#include "Engine/Split/CFFTSplitV3.h"

// The engine's main core. Per block of input it
//  0. splits the input into the full band (formant-shifted when asked) and the band above 1500 Hz,
//  1. places pitch marks on the upper band,
//  2. stretches the upper band by PSOLA (which keeps the local period of voiced sound),
//  3. runs an inner phase-vocoder engine over the full band, which takes the PSOLA result as its
//     auxiliary input above a crossover that rises with the stretch,
//  4. resamples by the drift-corrected pitch factor.
// Each of these is one or more numbered process steps. Allocates only in init().
// How the Pro core's PSOLA analysis finds its marks (the arguments of its factory). The engine
// always uses the default: correlation analysis without a pitch tracker.
struct ProCoreAnalysisSettings
{
    int frameSize = -1;
    int pitchTrack = 0;
    int mode = 1;
};

class CVorarorarProCore : public CVorarorarCoreBase
{
public:
    static constexpr float k_splitCrossoverHz = 1500.0f;
    static constexpr int k_fixedSteps = 4;
    static constexpr int k_pitchMarkCapacity = 2048;
    // More marks than one block's analysis can add (a block is at most a few thousand frames and
    // marks are at least a sixteenth of the analysis frame apart).
    static constexpr int k_pitchMarkHeadroom = 512;

    using AnalysisSettings = ProCoreAnalysisSettings;

    CVorarorarProCore(int numChannels, float sampleRate, float minCombinedFactor, AnalysisSettings analysis = {});
    ~CVorarorarProCore() override;

    void deInit() override;
    int init() override;
    int pvInit() override;
    void pvReset() override {}
    int processData(float** in, float** out, int step) override;
    int processData(float** in, float** aux, float** out, int step) override;
    int getAuxFramesRead() const override { return 0; }
    int resampleData(float** in, int frames, float** out, float factor) override;
    void fillData(float** in) override;
    int getNumOfProcessCalls(int outputDeficit) override;
    int getNextProcessCallStep() override { return m_nextStep; }
    int setStretchPitchFactor(float& stretch, float& pitch, bool pitchAbsorbsQuantisation, bool smooth) override;
    void setCutOffFreq(float hz, bool temporary) override;
    // Reaches the inner vocoder core too: it is the one that transforms the channels.
    void setStereoInputMode(StereoInputMode_t mode) override;
    int setHold(bool hold, bool keepTime) override;
    void reset() override;
    std::int64_t getCurrentTimePosInternal() const override;
    std::int64_t getCurrentTimePos() const override;
    // 5000003 for a factor that is not finite and positive.
    int setFormantShift(float factor) override;
    float getFormantShift() const override;
    int setFormantEstimationOrder(int order) override;
    int getFormantEstimationOrder() const override;
    void scaleHop(float factor) override;
    int getPreFillSize() const override { return (m_blockSize >> 1) + (m_splitSize >> 1); }
    int getSamplesIn() const override;
    int getInfStretchToggleCnt() const override;
    int getInfStretchToggleMod() const override;
    bool getHoldKeepTime() const override;
    // The vocoder holds: this core keeps no hold of its own.
    bool getHold() const override { return m_pvCore->getHold(); }
    void setNextTransientCounter(int counter, bool enabled) override;
    bool hasHitTransient() const override;
    int getNumOfInitialUnusedOutputFrames() const override;
    int getMaxFramesNeeded() override;
    void setInternalBlockSizesAndQuantizeStretch(float& stretch) override;
    int getHopSizeInForStretch(float& stretch) const override { return m_pvCore->getHopSizeInForStretch(stretch); }
    int getMinNumOfProcessCalls() const override;
    int getMaxNumOfProcessCalls() const override;
    int getMinimumHopSizeIn() const override { return splitHop(); }
    bool getIsAudioDataNeededForStep(int step) const override;

    void reset_local();
    int calcNumOfVorarorarCalls() const;

    float getCrossOverFreq() const { return m_crossoverHz; }

private:
    int splitHop() const { return m_splitSize >> 1; }
    int innerCycles() const;
    bool cycleStartsTogglePeriod(int cycle) const;
    int callsForCycle(int cycle) const;
    void refreshSizes();
    void runInnerCycleStep(float** in, int step);

    CVorarorarV3Direct* m_inner = nullptr;
    RUrevavuzoZarU3Ravi* m_pvCore = nullptr; // owned by m_inner
    CPitchMarksIf* m_marks = nullptr;
    CPSOLAAnalysisEnhIf* m_analysis = nullptr;
    AnalysisSettings m_analysisSettings;
    PSOLASynthForVorarorarProV3::CPSOLASynthesisIf* m_synthesis = nullptr;
    CFastResample m_resampler;
    CFFTSplitV3* m_splitter = nullptr;
    int m_splitSize = 0;
    int m_splitFrames = 0;
    int m_writeOffset = 0;
    int m_maxFramesNeeded = 0;
    int m_innerCalls = 0;
    int m_vorarorarCalls = 0;
    int m_cycleStart = 0;
    float m_hopScale = 1.0f;
    float m_crossoverHz = k_splitCrossoverHz;
    bool m_inputExhausted = false;
    CTBuffer<float> m_bandBuffer;
    CTBuffer<float> m_fullBuffer;
    CBuffSrc m_splitQueue;
};
