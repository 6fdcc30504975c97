#include "Engine/Core/CVorarorarEffV3mobileCore.h"

#include "Engine/ResultCodes.h"

#include <algorithm>
#include <cmath>

CVorarorarEffV3mobileCore::CVorarorarEffV3mobileCore(int numChannels, float sampleRate, float minCombinedFactor)
    : CVorarorarCoreBase(numChannels, sampleRate, minCombinedFactor),
      m_resampler(numChannels, 4096, 1),
      m_cutOffFreq(sampleRate * 0.5f)
{
}

int CVorarorarEffV3mobileCore::init()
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

int CVorarorarEffV3mobileCore::pvInit()
{
    if (m_vocoder.initialize(m_blockSize, m_hopSizeIn, m_hopSizeOut, 1.0f, m_numChannels) != 0)
        return 1;
    CVorarorarCoreBase::reset();
    return 0;
}

void CVorarorarEffV3mobileCore::pvReset()
{
    m_vocoder.reset();
    m_vocoder.setStretchFactor(m_blockSize, m_hopSizeIn, m_hopSizeOut, 1.0f);
}

void CVorarorarEffV3mobileCore::reset()
{
    CVorarorarCoreBase::reset();
    m_resampler.Reset();
    m_cutOffFreq = m_sampleRate * 0.5f;
    m_stepsPerBlock = 5 * m_numChannels;
}

int CVorarorarEffV3mobileCore::binForFrequency(float hz) const
{
    return static_cast<int>(static_cast<float>(m_blockSize) * std::clamp(hz / m_sampleRate, 0.0f, 1.0f));
}

void CVorarorarEffV3mobileCore::setCutOffFreq(float hz, bool temporary)
{
    if (!temporary)
        m_cutOffFreq = hz;
    m_vocoder.setCutOffBin(binForFrequency(hz));
}

float CVorarorarEffV3mobileCore::driftCorrectedPitchFactor(double actual, double target) const
{
    const double m = actual - target;
    const float d = std::max(static_cast<float>(m_blockSize / 2), std::fabs(static_cast<float>(m)) * 1.25f);
    const double correction = std::clamp((m + static_cast<double>(d)) / static_cast<double>(d), 0.5, 2.0);
    return static_cast<float>(static_cast<double>(m_pitchFactor) * correction);
}

int CVorarorarEffV3mobileCore::processData(float** in, float** out, int step)
{
    return processData(in, nullptr, out, step);
}

int CVorarorarEffV3mobileCore::processData(float** in, float** aux, float** out, int step)
{
    const int stepsPerFrame = 5 * m_numChannels;
    m_nextStep = step;
    if (step == 0)
    {
        m_currentTimePos += m_samplesIn;
        scrambleChannels(in, m_hopSizeIn);
        // The vocoder takes no auxiliary input, but the caller's buffer is treated like the input.
        if (aux != nullptr)
            scrambleChannels(aux, m_hopSizeOut);
    }
    if (m_holdKeepTime && m_toggleCnt != 0 && m_nextStep == resumeStep())
    {
        // Held with the clock running: the input still flows into the vocoder's frame.
        scrambleChannels(in, m_hopSizeIn);
        m_currentTimePos += m_samplesIn;
        for (int c = 0; c < m_numChannels; ++c)
            m_vocoder.process(in, nullptr, -c - 1);
    }
    m_vocoder.process(in, out, m_nextStep);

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
    m_realPitchFactor = m_pitchFactor;
    if (static_cast<int>(m_actualOutput - m_targetOutput) != 0)
        m_realPitchFactor = driftCorrectedPitchFactor(m_actualOutput, m_targetOutput);
    const float nominal = static_cast<float>(m_samplesOut) / m_pitchFactor;
    m_targetOutput += static_cast<double>(nominal);
    m_nominalOutput += static_cast<double>(nominal);
    m_actualOutput += static_cast<double>(static_cast<float>(m_samplesOut) / m_realPitchFactor);
    m_firstFactorSet = false;
    descrambleChannels(out);
    if (m_bypassResampling)
        return m_samplesOut;
    return resampleData(out, m_samplesOut, out, m_realPitchFactor);
}

int CVorarorarEffV3mobileCore::resampleData(float** in, int frames, float** out, float factor)
{
    return m_resampler.ProcessData(in, frames, out, factor);
}

void CVorarorarEffV3mobileCore::fillData(float** in)
{
    scrambleChannels(in, m_hopSizeIn);
    m_currentTimePos += m_samplesIn;
    for (int c = 0; c < m_numChannels; ++c)
        m_vocoder.process(in, nullptr, -c - 1);
}

int CVorarorarEffV3mobileCore::getNumOfProcessCalls(int outputDeficit)
{
    if (outputDeficit == 0)
        return m_stepsPerBlock;
    if (outputDeficit < 0)
        return 0;
    double x = -outputDeficit;
    double actual = m_actualOutput;
    double target = m_targetOutput;
    int calls = 0;
    const double perBlock = static_cast<double>(static_cast<float>(m_samplesOut) / m_pitchFactor);
    for (int j = 0; static_cast<int>(x) <= 0; ++j)
    {
        calls += ((m_toggleCnt + j) % m_toggleMod != 0) ? getMinNumOfProcessCalls() : getMaxNumOfProcessCalls();
        actual += perBlock;
        target += perBlock;
        x += perBlock;
        if (std::fabs(actual - target) >= 1.0)
            m_realPitchFactor = driftCorrectedPitchFactor(m_actualOutput, m_targetOutput);
        if (m_samplesOut <= 0)
            break;
    }
    return calls;
}

void CVorarorarEffV3mobileCore::setInternalBlockSizesAndQuantizeStretch(float& stretch)
{
    const int b = m_blockSize;
    int hop;
    if (m_toggleMod > 1 || stretch > m_kickInFactor)
        hop = b / 32;
    else if (stretch <= 1.5f)
        hop = b / 4;
    else if (static_cast<double>(stretch) <= 2.2)
        hop = b / 8;
    else if (stretch <= 3.2f)
        hop = b / 16;
    else if (stretch <= 5.2f)
        hop = b / 32;
    else
        hop = b / 64;
    m_hopSizeIn = hop;
    m_hopSizeOut = std::max(static_cast<int>(stretch * static_cast<float>(hop)), 1);
    stretch = static_cast<float>(m_hopSizeOut) / static_cast<float>(m_hopSizeIn);
    m_samplesIn = m_hopSizeIn;
    m_samplesOut = m_hopSizeOut;
}

int CVorarorarEffV3mobileCore::setStretchPitchFactor(float& stretch, float& pitch, bool pitchAbsorbsQuantisation,
                                                     bool smooth)
{
    if (!std::isfinite(stretch) || !std::isfinite(pitch) || stretch <= 0.0f || pitch <= 0.0f)
        return k_resultFactorRefused;
    const float combined = stretch * pitch;
    // The caller's floor is computed in single precision too: allow a hair of rounding below it.
    if (m_minCombinedFactor * (1.0f - 1e-5f) > combined)
        return k_resultFactorRefused;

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
    m_stretchFactor = pitch * stretch / static_cast<float>(mod);
    setInternalBlockSizesAndQuantizeStretch(m_stretchFactor);
    m_invStretchFactor = 1.0f / m_stretchFactor;

    if (pitchAbsorbsQuantisation)
    {
        m_pitchFactor = m_stretchFactor * static_cast<float>(m_toggleMod) / stretch;
        m_invPitchFactor = 1.0f / m_pitchFactor;
        pitch = m_pitchFactor;
    }
    else
        stretch = static_cast<float>(m_toggleMod) * m_stretchFactor * m_invPitchFactor;

    if (m_firstFactorSet)
        m_currentTimePos = -static_cast<double>(m_blockSize / 2);
    m_vocoder.setStretchFactor(m_blockSize, m_hopSizeIn, m_hopSizeOut, m_stretchFactor);
    setCutOffFreq(std::min(m_cutOffFreq, m_sampleRate * 0.5f * m_invPitchFactor), true);
    m_vocoder.setInfiniStretch(m_toggleMod > 6);
    m_samplesIn = m_hopSizeIn;
    m_samplesOut = m_hopSizeOut;

    // The half block of latency is produced at the new pitch: the target moves by its difference.
    const double latency = static_cast<double>(m_blockSize / 2);
    const double base = m_nominalOutput - (latency / static_cast<double>(m_pitchFactor) - latency);
    if (smooth && !m_firstFactorSet)
    {
        m_targetOutput = base;
        m_realPitchFactor = driftCorrectedPitchFactor(m_actualOutput, m_targetOutput);
    }
    else
    {
        m_actualOutput = m_targetOutput = base;
        m_realPitchFactor = m_pitchFactor;
    }
    return k_resultOk;
}

int CVorarorarEffV3mobileCore::setHold(bool hold, bool keepTime)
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

void CVorarorarEffV3mobileCore::scaleHop(float factor)
{
    m_hopSizeOut = static_cast<int>(static_cast<float>(m_hopSizeOut) * factor);
    m_hopSizeIn = static_cast<int>(static_cast<float>(m_hopSizeIn) * factor);
    m_samplesIn = m_hopSizeIn;
    m_samplesOut = m_hopSizeOut;
    m_vocoder.setStretchFactor(m_blockSize, m_hopSizeIn, m_hopSizeOut, m_stretchFactor);
}

int CVorarorarEffV3mobileCore::getNumOfInitialUnusedOutputFrames() const
{
    int frames = (m_targetOutput - m_actualOutput == 0.0)
                     ? static_cast<int>(static_cast<float>(m_blockSize / 2) * m_invPitchFactor)
                     : m_blockSize / 2;
    if (!m_bypassResampling)
        frames += 2;
    return frames;
}

int CVorarorarEffV3mobileCore::getMaxFramesNeeded()
{
    // Measured at the smallest combined factor; the hops in use are put back afterwards.
    const int savedHopIn = m_hopSizeIn, savedHopOut = m_hopSizeOut;
    const int savedIn = m_samplesIn, savedOut = m_samplesOut;
    float factor = m_minCombinedFactor;
    setInternalBlockSizesAndQuantizeStretch(factor);
    const int s = getSamplesIn();
    const int result = static_cast<int>(
        static_cast<float>(s)
        * (static_cast<float>(getPreFillSize() + m_samplesOut) / (static_cast<float>(s) * m_minCombinedFactor) + 1.0f));
    m_hopSizeIn = savedHopIn;
    m_hopSizeOut = savedHopOut;
    m_samplesIn = savedIn;
    m_samplesOut = savedOut;
    return result;
}

bool CVorarorarEffV3mobileCore::getIsAudioDataNeededForStep(int step) const
{
    if ((m_toggleCnt + step) % m_toggleMod == 0)
        return true;
    return getHoldKeepTime();
}
