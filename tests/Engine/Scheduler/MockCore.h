/*
 * Stands in for a real core in scheduler tests: it keeps the step, hop and factor bookkeeping but
 * does no spectral work. Its processing calls report frame counts without copying samples, so the
 * output is what the buffers already hold. The public fields let a test force an initialisation
 * failure, change the reported sizes or count the fills.
 */
#pragma once

#include "Engine/Core/CVorarorarCoreBase.h"
#include "Engine/Resample/CFastResample.h"

// A core that passes its input block through unchanged, spread over a fixed number of steps (the
// last step returns the block), and resamples with the real cubic resampler. Small enough that a
// scheduler test can predict every frame.
class MockCore : public CVorarorarCoreBase
{
public:
    static constexpr int k_steps = 3;

    MockCore(int channels, float sampleRate, float minCombinedFactor = 0.25f)
        : CVorarorarCoreBase(channels, sampleRate, minCombinedFactor), m_resampler(channels, 0, 1)
    {
    }

    int initResult = 0;
    int fillCalls = 0;
    int unusedFrames = 0;
    int preFillExtra = 0;

    int pvInit() override
    {
        if (initResult != 0)
            return initResult;
        if (m_resampler.Init(m_blockSize) != 0)
            return 1;
        // Comes after the resampler's Init, since resetting also resets the resampler.
        reset();
        return 0;
    }
    void pvReset() override
    {
        m_resampler.Reset();
        m_stepsPerBlock = k_steps;
    }
    int processData(float** in, float** out, int step) override { return processData(in, nullptr, out, step); }
    int processData(float**, float**, float**, int step) override
    {
        // Steps run 0, 1, 2 and then 0 again; the calls return 0, 0 and finally the whole output
        // block.
        m_nextStep = (step + 1) % k_steps;
        return step == k_steps - 1 ? m_samplesOut : 0;
    }
    int resampleData(float** in, int frames, float** out, float factor) override
    {
        return m_resampler.ProcessData(in, frames, out, factor);
    }
    void fillData(float**) override { ++fillCalls; }
    int getNumOfProcessCalls(int deficit) override
    {
        if (deficit == 0)
            return k_steps;
        if (deficit < 0)
            return 0;
        // Rounds up to whole blocks: with 256 output frames a deficit of 300 needs two blocks, so
        // 6 steps.
        return k_steps * ((deficit + m_samplesOut - 1) / m_samplesOut);
    }
    int getNextProcessCallStep() override { return m_nextStep; }
    int setStretchPitchFactor(float& stretch, float& pitch, bool, bool) override
    {
        // Refuses before storing anything, so the old factors survive. With the default minimum of
        // 0.25, 0.5 times 0.4 is refused while a product of exactly 0.25 passes.
        if (m_minCombinedFactor > stretch * pitch)
            return 2;
        m_stretchFactor = stretch;
        m_pitchFactor = pitch;
        m_invPitchFactor = 1.0f / pitch;
        m_realPitchFactor = pitch;
        return 0;
    }
    void setCutOffFreq(float, bool) override {}
    int setHold(bool, bool) override { return 0; }
    int setFormantShift(float) override { return 0; }
    float getFormantShift() const override { return 1.0f; }
    int setFormantEstimationOrder(int) override { return 0; }
    int getFormantEstimationOrder() const override { return 0; }
    void scaleHop(float factor) override
    {
        // Scales the initial hop, not the current one, so repeated calls do not compound. The
        // result is truncated: 256 times 0.3 gives 76.
        m_hopSizeIn = static_cast<int>(static_cast<float>(m_initialHopSize) * factor);
        m_hopSizeOut = m_hopSizeIn;
    }
    int getPreFillSize() const override { return 2 * m_samplesIn + preFillExtra; }
    int getNumOfInitialUnusedOutputFrames() const override { return unusedFrames; }
    int getMaxFramesNeeded() override { return 4 * m_samplesIn; }
    void setInternalBlockSizesAndQuantizeStretch(float&) override {}
    int getMinNumOfProcessCalls() const override { return k_steps; }
    int getMaxNumOfProcessCalls() const override { return k_steps; }

private:
    CFastResample m_resampler;
};
