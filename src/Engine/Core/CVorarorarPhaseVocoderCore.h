#pragma once

#include "Engine/Core/CVorarorarCoreBase.h"
#include "Engine/Resample/CFastResample.h"
#include "Engine/ResultCodes.h"

#include <algorithm>
#include <cmath>

// What the phase-vocoder cores share, for either vocoder: the vocoder stretches, the cubic
// resampler applies the pitch factor. The core picks the analysis hop from the internal stretch,
// quantises the stretch to whole output samples per hop, splits stretches above the kick-in factor
// into toggle blocks (repeated resyntheses without new input), and freezes the output on hold the
// same way. One block is one vocoder frame of 5 x channels process steps (fewer in a toggle
// block). The derived core decides how the produced length's drift steers the pitch factor.
template <typename Vocoder>
class CVorarorarPhaseVocoderCore : public CVorarorarCoreBase
{
public:
    // Vocoder sub-steps per channel that a toggle block leaves out (input, analysis, peaks).
    static constexpr int k_toggleSkipSteps = 3;

    CVorarorarPhaseVocoderCore(int numChannels, float sampleRate, float minCombinedFactor)
        : CVorarorarCoreBase(numChannels, sampleRate, minCombinedFactor),
          m_resampler(numChannels, 4096, 1),
          m_cutOffFreq(sampleRate * 0.5f)
    {
    }

    int init() override
    {
        if (CVorarorarCoreBase::init() != 0)
            return 1;
        if (m_resampler.Init(m_blockSize) != 0)
            return 1;
        m_resampler.Reset();
        m_cutOffFreq = m_sampleRate * 0.5f;
        m_stepsPerBlock = 5 * m_numChannels;
        return 0;
    }

    int pvInit() override
    {
        if (m_vocoder.initialize(m_blockSize, m_hopSizeIn, m_hopSizeOut, 1.0f, m_numChannels) != 0)
            return 1;
        CVorarorarCoreBase::reset();
        return 0;
    }

    void reset() override
    {
        CVorarorarCoreBase::reset();
        m_hopOutError = 0.0;
        m_ditherHops = false;
        m_resampler.Reset();
        m_cutOffFreq = m_sampleRate * 0.5f;
        m_stepsPerBlock = 5 * m_numChannels;
    }

    int processData(float** in, float** out, int step) override { return processData(in, nullptr, out, step); }

    int processData(float** in, float** aux, float** out, int step) override
    {
        const int stepsPerFrame = 5 * m_numChannels;
        m_nextStep = step;
        if (step == 0)
        {
            m_currentTimePos += m_samplesIn;
            scrambleChannels(in, m_hopSizeIn);
            // A vocoder without auxiliary input ignores it, but the caller's buffer is treated
            // like the input either way.
            if (aux != nullptr)
                scrambleChannels(aux, m_hopSizeOut);
        }
        if (m_holdKeepTime && m_toggleCnt != 0 && m_nextStep == resumeStep())
        {
            // Held with the clock running: the input still flows into the vocoder's frame.
            scrambleChannels(in, m_hopSizeIn);
            m_currentTimePos += m_samplesIn;
            for (int c = 0; c < m_numChannels; ++c)
                processVocoder(in, nullptr, nullptr, -c - 1);
        }
        processVocoder(in, aux, out, m_nextStep);

        if (m_nextStep % stepsPerFrame == stepsPerFrame - 1)
            m_toggleCnt = m_hold ? 1 : (m_toggleCnt + 1) % m_toggleMod;
        if (m_toggleCnt != 0)
        {
            resumeStep() = k_toggleSkipSteps;
            if (m_nextStep % 5 == 4)
                m_nextStep += k_toggleSkipSteps;
        }
        else
            resumeStep() = 0;
        m_nextStep = (m_nextStep + 1) % stepsPerFrame;
        if (m_nextStep != resumeStep())
            return 0;

        m_stepsPerBlock = (5 - resumeStep()) * m_numChannels;
        m_realPitchFactor = blockPitchFactor();
        const float nominal = static_cast<float>(m_samplesOut) / m_pitchFactor;
        m_targetOutput += static_cast<double>(nominal);
        m_nominalOutput += static_cast<double>(nominal);
        m_actualOutput += static_cast<double>(static_cast<float>(m_samplesOut) / m_realPitchFactor);
        m_firstFactorSet = false;
        descrambleChannels(out);
        const int produced = m_samplesOut;
        if (!m_hopDitherByOwner)
            advanceHopDither(1);
        if (m_bypassResampling)
            return produced;
        return resampleData(out, produced, out, m_realPitchFactor);
    }

    int resampleData(float** in, int frames, float** out, float factor) override
    {
        return m_resampler.ProcessData(in, frames, out, factor);
    }

    void fillData(float** in) override
    {
        scrambleChannels(in, m_hopSizeIn);
        m_currentTimePos += m_samplesIn;
        for (int c = 0; c < m_numChannels; ++c)
            processVocoder(in, nullptr, nullptr, -c - 1);
    }

    int getNextProcessCallStep() override { return m_nextStep; }

    void setCutOffFreq(float hz, bool temporary) override
    {
        if (!temporary)
            m_cutOffFreq = hz;
        m_vocoder.setCutOffBin(binForFrequency(hz));
    }

    int setHold(bool hold, bool keepTime) override
    {
        if (hold != m_hold)
        {
            if (hold)
            {
                if (m_toggleMod >= 2)
                {
                    m_hold = false;
                    m_holdKeepTime = false;
                    return k_resultInvalidArgument;
                }
                m_vocoder.setInfiniStretch(true);
                m_toggleMod = 2;
            }
            else
            {
                m_vocoder.setInfiniStretch(false);
                m_toggleMod = 1;
                m_toggleCnt = 0;
                resumeStep() = 0;
                m_nextStep = 0;
            }
            m_stepsPerBlock = (5 - resumeStep()) * m_numChannels;
        }
        m_hold = hold;
        m_holdKeepTime = hold && keepTime;
        return k_resultOk;
    }

    int setFormantShift(float) override { return 0; }
    float getFormantShift() const override { return 0.0f; }
    int setFormantEstimationOrder(int) override { return 0; }
    int getFormantEstimationOrder() const override { return 0; }

    void scaleHop(float factor) override
    {
        // Scaled start-up hops are whole numbers of their own; the next factors resume the dither.
        m_ditherHops = false;
        m_hopSizeOut = static_cast<int>(static_cast<float>(m_hopSizeOut) * factor);
        m_hopSizeIn = static_cast<int>(static_cast<float>(m_hopSizeIn) * factor);
        m_samplesIn = m_hopSizeIn;
        m_samplesOut = m_hopSizeOut;
        m_vocoder.setStretchFactor(m_blockSize, m_hopSizeIn, m_hopSizeOut, m_stretchFactor);
    }

    int getPreFillSize() const override { return getBlockSize() / 2; }

    int getNumOfInitialUnusedOutputFrames() const override
    {
        int frames = (m_targetOutput - m_actualOutput == 0.0)
                         ? static_cast<int>(static_cast<float>(m_blockSize / 2) * m_invPitchFactor)
                         : m_blockSize / 2;
        const float lead = static_cast<float>(getToggleLead());
        frames -= static_cast<int>(m_bypassResampling ? lead : lead * m_invPitchFactor);
        if (!m_bypassResampling)
            frames += 2;
        return frames;
    }

    // While toggling, an analysed frame is heard first and then repeated; the first output hop
    // of every period stands for its input, so the start keeps the repeats' hops instead of
    // dropping them as latency (else the whole output runs that much early).
    int getToggleLead() const { return m_hold ? 0 : (m_toggleMod - 1) * m_hopSizeOut; }

    int getMinNumOfProcessCalls() const override { return (5 - k_toggleSkipSteps) * m_numChannels; }
    int getMaxNumOfProcessCalls() const override { return 5 * m_numChannels; }

    bool getIsAudioDataNeededForStep(int step) const override
    {
        if ((m_toggleCnt + step) % m_toggleMod == 0)
            return true;
        return getHoldKeepTime();
    }

    Vocoder& getVocoder() { return m_vocoder; }

protected:
    // Pitch factor for the block that has just been produced, steered by the length's drift.
    virtual float blockPitchFactor() = 0;

    // Step at which the current block began: 0, or 3 in a toggle block.
    int& resumeStep() { return m_stepCounterA; }

    int binForFrequency(float hz) const
    {
        return static_cast<int>(static_cast<float>(m_blockSize) * std::clamp(hz / m_sampleRate, 0.0f, 1.0f));
    }

    struct Hops
    {
        int in;
        int out;
    };

    // Hop class of the internal stretch and the whole output hop it asks for. With
    // quarterBlockHop, stretches up to 1.5 take a hop of a quarter block.
    Hops hopsForStretch(float stretch, bool quarterBlockHop) const
    {
        const int b = m_blockSize;
        int hop;
        if (m_toggleMod > 1 || stretch > m_kickInFactor)
            hop = b / 32;
        else if (quarterBlockHop && stretch <= 1.5f)
            hop = b / 4;
        else if (static_cast<double>(stretch) <= 2.2)
            hop = b / 8;
        else if (stretch <= 3.2f)
            hop = b / 16;
        else if (stretch <= 5.2f)
            hop = b / 32;
        else
            hop = b / 64;
        return {hop, std::max(static_cast<int>(stretch * static_cast<float>(hop)), 1)};
    }

    // Takes the hops for stretch and quantises it to whole output samples per hop.
    void quantizeStretchToHops(float& stretch, bool quarterBlockHop)
    {
        const Hops hops = hopsForStretch(stretch, quarterBlockHop);
        m_hopSizeIn = hops.in;
        m_hopSizeOut = hops.out;
        stretch = static_cast<float>(hops.out) / static_cast<float>(hops.in);
    }

    // The same without changing the core: returns the input hop, quantises stretch.
    int quantizedHopSizeIn(float& stretch, bool quarterBlockHop) const
    {
        const Hops hops = hopsForStretch(stretch, quarterBlockHop);
        stretch = static_cast<float>(hops.out) / static_cast<float>(hops.in);
        return hops.in;
    }

    // First half of setting the factors: refuses bad ones, picks the toggle modulus, quantises the
    // internal stretch and reports back the stretch or pitch that absorbs the quantisation.
    int quantizeFactors(float& stretch, float& pitch, bool pitchAbsorbsQuantisation)
    {
        if (!factorsAccepted(stretch, pitch))
            return k_resultFactorRefused;
        const float combined = stretch * pitch;

        int mod = 1;
        if (combined > m_kickInFactor)
        {
            mod = calcStretchToggleMod(combined);
            if (mod != m_toggleMod)
            {
                m_toggleCnt = 0;
                m_nextStep = 0;
                m_stepsPerBlock = 5 * m_numChannels;
            }
            m_toggleMod = mod;
        }
        else
        {
            if (!m_hold && m_toggleMod != 1)
            {
                m_toggleCnt = 0;
                m_nextStep = 0;
                m_stepsPerBlock = 5 * m_numChannels;
            }
            m_toggleMod = 1;
        }

        m_pitchFactor = pitch;
        m_invPitchFactor = 1.0f / pitch;
        const float wanted = pitch * stretch / static_cast<float>(mod);
        m_stretchFactor = wanted;
        setInternalBlockSizesAndQuantizeStretch(m_stretchFactor);
        // Except on hold the output hop alternates between the two whole numbers around the
        // wanted one, so the stretch comes out as asked on average and nothing has to absorb the
        // quantisation.
        m_exactHopOut = static_cast<double>(wanted) * static_cast<double>(m_hopSizeIn);
        m_ditherHops = !m_hold && m_exactHopOut >= 1.0
                       && m_exactHopOut != std::floor(m_exactHopOut);
        if (!m_ditherHops)
            m_hopOutError = 0.0;
        else
            applyHopOut(nextDitheredHopOut());
        const float effective = m_ditherHops ? wanted : m_stretchFactor;
        m_invStretchFactor = 1.0f / effective;

        if (pitchAbsorbsQuantisation)
        {
            m_pitchFactor = effective * static_cast<float>(m_toggleMod) / stretch;
            m_invPitchFactor = 1.0f / m_pitchFactor;
            pitch = m_pitchFactor;
        }
        else
            stretch = static_cast<float>(m_toggleMod) * effective * m_invPitchFactor;
        return k_resultOk;
    }

    // Whole output hop for the next block: the one of the two around the wanted hop that keeps
    // the accumulated difference between wanted and produced output smallest.
    int nextDitheredHopOut() const
    {
        const double below = std::floor(m_exactHopOut);
        return static_cast<int>(m_exactHopOut + m_hopOutError >= below + 0.5 ? below + 1.0 : below);
    }

    void applyHopOut(int hopOut)
    {
        m_hopSizeOut = hopOut;
        m_stretchFactor = static_cast<float>(hopOut) / static_cast<float>(m_hopSizeIn);
    }

public:
    // Books the output of the blocks just produced against the wanted hop and sets the next
    // block's output hop. The Pro core calls it once per block of its own, which spans several
    // of this core's blocks; on its own this core calls it after every block.
    void advanceHopDither(int blocks)
    {
        if (!m_ditherHops)
            return;
        m_hopOutError += static_cast<double>(blocks) * (m_exactHopOut - static_cast<double>(m_hopSizeOut));
        const int next = nextDitheredHopOut();
        if (next == m_hopSizeOut)
            return;
        applyHopOut(next);
        m_samplesOut = next;
        m_vocoder.setStretchFactor(m_blockSize, m_hopSizeIn, m_hopSizeOut, m_stretchFactor);
    }

    // The Pro core steps the dither itself, at the edges of its own blocks.
    void setHopDitherSteppedByOwner(bool byOwner) { m_hopDitherByOwner = byOwner; }

protected:
    // Output hop the wanted internal stretch asks for, before rounding to whole samples.
    double m_exactHopOut = 0.0;
    // Wanted minus produced output frames so far, in frames; stays within one hop sample.
    double m_hopOutError = 0.0;
    bool m_ditherHops = false;
    bool m_hopDitherByOwner = false;

    Vocoder m_vocoder;
    CFastResample m_resampler;
    float m_cutOffFreq;

private:
    // The lighter vocoder has no auxiliary input and takes no aux argument.
    int processVocoder(float** in, float** aux, float** out, int step)
    {
        if constexpr (requires { m_vocoder.process(in, aux, out, step); })
            return m_vocoder.process(in, aux, out, step);
        else
            return m_vocoder.process(in, out, step);
    }
};
