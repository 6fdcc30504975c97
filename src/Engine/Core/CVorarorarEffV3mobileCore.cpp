/*
 * Chooses hops, takes in new factors and steers the resampling pitch for the mobile vocoder.
 * setStretchPitchFactor() quantises the request, passes the hops to the vocoder and rebases the
 * output totals. The inherited processData() then advances those totals after each block and asks
 * blockPitchFactor() for the factor to resample with. The gap between m_actualOutput and
 * m_targetOutput is thus the drift that the correction works off.
 */
#include "Engine/Core/CVorarorarEffV3mobileCore.h"

#include "Engine/ResultCodes.h"

#include <algorithm>
#include <cmath>

CVorarorarEffV3mobileCore::CVorarorarEffV3mobileCore(int numChannels, float sampleRate, float minCombinedFactor)
    : CVorarorarPhaseVocoderCore(numChannels, sampleRate, minCombinedFactor)
{
}

void CVorarorarEffV3mobileCore::pvReset()
{
    // reset() restores the shared state before calling this, so both hops are equal and match the
    // stretch of 1.
    m_vocoder.reset();
    m_vocoder.setStretchFactor(m_blockSize, m_hopSizeIn, m_hopSizeOut, 1.0f);
}

float CVorarorarEffV3mobileCore::driftCorrectedPitchFactor(double actual, double target) const
{
    const double m = actual - target;
    // No peak is remembered, unlike in calculateRealPitchFactor(). For a block of 4096 the divisor
    // is at least 2048, so a drift of 512 raises the pitch factor by 1.25.
    const float d = std::max(static_cast<float>(m_blockSize / 2), std::fabs(static_cast<float>(m)) * 1.25f);
    const double correction = std::clamp((m + static_cast<double>(d)) / static_cast<double>(d), 0.5, 2.0);
    return static_cast<float>(static_cast<double>(m_pitchFactor) * correction);
}

float CVorarorarEffV3mobileCore::blockPitchFactor()
{
    if (static_cast<int>(m_actualOutput - m_targetOutput) != 0)
        return driftCorrectedPitchFactor(m_actualOutput, m_targetOutput);
    return m_pitchFactor;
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
    // Runs until at least one frame beyond the deficit is covered. At pitch 1 with 512 samples
    // out, a deficit of 1000 takes two blocks, but 1024 takes three.
    for (int j = 0; static_cast<int>(x) <= 0; ++j)
    {
        // Only a block that opens a toggle period runs all steps: in stereo with a modulus of 3, a
        // period costs 10 + 4 + 4 calls.
        calls += ((m_toggleCnt + j) % m_toggleMod != 0) ? getMinNumOfProcessCalls() : getMaxNumOfProcessCalls();
        actual += perBlock;
        target += perBlock;
        x += perBlock;
        // The estimate is not read-only: a drift of a frame or more also updates
        // m_realPitchFactor.
        if (std::fabs(actual - target) >= 1.0)
            m_realPitchFactor = driftCorrectedPitchFactor(m_actualOutput, m_targetOutput);
        // A zero hop would never reduce the deficit, so the loop would not end.
        if (m_samplesOut <= 0)
            break;
    }
    return calls;
}

void CVorarorarEffV3mobileCore::setInternalBlockSizesAndQuantizeStretch(float& stretch)
{
    // The toggle modulus must be set beforehand, as it affects the hop. With modulus 1 and a block
    // of 4096, a stretch of 1.3 takes hops 1024 and 1331 and becomes about 1.2998.
    quantizeStretchToHops(stretch, true);
    m_samplesIn = m_hopSizeIn;
    m_samplesOut = m_hopSizeOut;
}

int CVorarorarEffV3mobileCore::setStretchPitchFactor(float& stretch, float& pitch, bool pitchAbsorbsQuantisation,
                                                     bool smooth)
{
    // Refused factors return before any state has changed.
    const int result = quantizeFactors(stretch, pitch, pitchAbsorbsQuantisation);
    if (result != k_resultOk)
        return result;

    if (m_firstFactorSet)
        m_currentTimePos = -static_cast<double>(m_blockSize / 2);
    m_vocoder.setStretchFactor(m_blockSize, m_hopSizeIn, m_hopSizeOut, m_stretchFactor);
    // At pitch 2 and 48 kHz the limit is 12 kHz. Passing true leaves m_cutOffFreq alone, so a
    // later, lower pitch can open the filter again.
    setCutOffFreq(std::min(m_cutOffFreq, m_sampleRate * 0.5f * m_invPitchFactor), true);
    m_vocoder.setInfiniStretch(m_toggleMod > 6);
    // Copied again because dithering may have replaced the output hop since the quantisation.
    m_samplesIn = m_hopSizeIn;
    m_samplesOut = m_hopSizeOut;

    // The half block of latency is produced at the new pitch: the target moves by its difference.
    const double latency = static_cast<double>(m_blockSize / 2);
    // With a block of 4096 and pitch 2, the latency shrinks from 2048 to 1024 frames, so base is
    // m_nominalOutput + 1024.
    const double base = m_nominalOutput - (latency / static_cast<double>(m_pitchFactor) - latency);
    // A smooth change moves only the target and lets the pitch correction absorb the gap;
    // otherwise both totals are set equal and earlier drift is dropped.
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

int CVorarorarEffV3mobileCore::getMaxFramesNeeded()
{
    // Measured at the smallest combined factor; the hops in use are put back afterwards.
    const int savedHopIn = m_hopSizeIn, savedHopOut = m_hopSizeOut;
    const int savedIn = m_samplesIn, savedOut = m_samplesOut;
    float factor = m_minCombinedFactor;
    setInternalBlockSizesAndQuantizeStretch(factor);
    const int s = getSamplesIn();
    // Amounts to (pre-fill + output hop) / minimum factor + input hop. For a block of 4096, a
    // minimum of 0.25 and no toggling: (2048 + 256) / 0.25 + 1024 = 10240.
    const int result = static_cast<int>(
        static_cast<float>(s)
        * (static_cast<float>(getPreFillSize() + m_samplesOut) / (static_cast<float>(s) * m_minCombinedFactor) + 1.0f));
    m_hopSizeIn = savedHopIn;
    m_hopSizeOut = savedHopOut;
    m_samplesIn = savedIn;
    m_samplesOut = savedOut;
    return result;
}
