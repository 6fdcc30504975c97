/*
 * Adapts the phase-vocoder core to work inside another engine, which decides when auxiliary input
 * may replace part of the spectrum and above which frequency. New factors are first quantised to
 * hops, then passed to m_vocoder, and finally turned into a time position and output totals. The
 * drift between those totals sets the real pitch factor, both for processing and for predicting
 * how many calls a given output needs.
 */
#include "Engine/Core/RUrevavuzoZarU3Ravi.h"

#include "Engine/ResultCodes.h"

#include <algorithm>
#include <cmath>

RUrevavuzoZarU3Ravi::RUrevavuzoZarU3Ravi(int numChannels, float sampleRate, float minCombinedFactor)
    : CVorarorarPhaseVocoderCore(numChannels, sampleRate, minCombinedFactor)
{
    // Stays off until the owner permits it, since there is no auxiliary input before then.
    m_vocoder.setAllowAuxProcessing(false);
}

void RUrevavuzoZarU3Ravi::pvReset()
{
    m_vocoder.reset();
    // With the permission on, the reset hop rebuilds the falling half of the auxiliary window.
    m_vocoder.setAllowAuxProcessing(true);
    m_vocoder.setStretchFactor(m_blockSize, m_hopSizeIn, m_hopSizeOut, 1.0f);
    m_vocoder.setAllowAuxProcessing(false);
}

void RUrevavuzoZarU3Ravi::setCrossOverFreq(float hz)
{
    m_vocoder.setAuxCrossOverBin(binForFrequency(hz));
}

float RUrevavuzoZarU3Ravi::blockPitchFactor()
{
    return calculateRealPitchFactor(m_actualOutput - m_targetOutput);
}

// With 512 frames a block and a factor of 1, a deficit of 1000 takes two blocks, while 1024 takes
// three because x must get past zero. The simulation works on copies, so no state moves.
int RUrevavuzoZarU3Ravi::getNumOfProcessCalls(int outputDeficit)
{
    if (outputDeficit == 0)
        return m_stepsPerBlock;
    if (outputDeficit < 0)
        return 0;
    double x = -outputDeficit;
    double actual = m_actualOutput;
    double target = m_targetOutput;
    int calls = 0;
    // Each simulated block adds its output at the drift-corrected rate, as real processing would.
    for (int j = 0; static_cast<int>(x) <= 0; ++j)
    {
        calls += ((m_toggleCnt + j) % m_toggleMod != 0) ? getMinNumOfProcessCalls() : getMaxNumOfProcessCalls();
        const float r = calculateRealPitchFactor(actual - target);
        actual += static_cast<double>(static_cast<float>(m_samplesOut) / r);
        target += static_cast<double>(static_cast<float>(m_samplesOut) / m_pitchFactor);
        x += static_cast<double>(getSamplesOut()) / static_cast<double>(r);
        if (m_samplesOut <= 0)
            break;
    }
    return calls;
}

void RUrevavuzoZarU3Ravi::setInternalBlockSizesAndQuantizeStretch(float& stretch)
{
    quantizeStretchToHops(stretch, false);
}

int RUrevavuzoZarU3Ravi::setStretchPitchFactor(float& stretch, float& pitch, bool pitchAbsorbsQuantisation, bool smooth)
{
    const int result = quantizeFactors(stretch, pitch, pitchAbsorbsQuantisation);
    if (result != k_resultOk)
        return result;

    // Must come before d is worked out: it makes the current hop the reference, so the first d is
    // exactly half a block. Time starts half a block before zero, at -2048 for a block of 4096.
    if (m_firstFactorSet)
    {
        m_currentTimePos = -static_cast<double>(m_blockSize / 2);
        m_initialHopSize = m_hopSizeIn;
    }
    m_vocoder.setStretchFactor(m_blockSize, m_hopSizeIn, m_hopSizeOut, m_stretchFactor);
    setCutOffFreq(std::min(m_cutOffFreq, m_sampleRate * 0.5f * m_invPitchFactor), true);
    m_vocoder.setInfiniStretch(m_toggleMod > 6 || m_hold);
    m_vocoder.setFramesPerInputHop(m_hold ? 1 : m_toggleMod);
    m_samplesIn = m_hopSizeIn;
    m_samplesOut = m_hopSizeOut;

    const float d = static_cast<float>(m_hopSizeIn - m_initialHopSize + m_blockSize / 2);
    const double base = m_nominalOutput - static_cast<double>(m_invPitchFactor * d - d);
    // With a block of 4096 and stretch 2 the first e is 2048 - 1024 = 1024, which becomes the
    // base. If the hop then falls from 512 to 256 at stretch 4, e is 1792 - 512 = 1280 and the
    // offset is 256.
    const float e = d - static_cast<float>(m_blockSize / 2) * m_invStretchFactor;
    if (m_firstFactorSet)
    {
        timePosBase() = static_cast<int>(e);
        m_timePosOffset = 0;
    }
    else
        m_timePosOffset = static_cast<int>(e - static_cast<float>(timePosBase()));
    if (smooth && !m_firstFactorSet)
    {
        m_targetOutput = base;
        m_realPitchFactor = calculateRealPitchFactor(m_actualOutput - base);
    }
    else
    {
        m_actualOutput = m_targetOutput = base;
        m_realPitchFactor = m_pitchFactor;
    }
    // Comes after the vocoder has been given its own settings, which in hold are one frame per
    // input hop.
    if (m_hold)
        m_toggleMod = 2;
    return k_resultOk;
}

int RUrevavuzoZarU3Ravi::getMaxFramesNeeded()
{
    // The hops are put back as they were: re-quantising the stored stretch can pick another hop
    // class (2.2 quantises to 2.199..., which then takes the larger hop) behind the vocoder's back.
    const int savedHopIn = m_hopSizeIn;
    const int savedHopOut = m_hopSizeOut;
    // A local copy, because quantising writes to its argument and m_minCombinedFactor must stay as
    // it is.
    float factor = m_minCombinedFactor;
    setInternalBlockSizesAndQuantizeStretch(factor);
    const int s = getSamplesIn();
    const int result = static_cast<int>(
        static_cast<float>(s)
        * (static_cast<float>(getPreFillSize() + m_samplesOut) / (static_cast<float>(s) * m_minCombinedFactor) + 1.0f));
    restoreHops(savedHopIn, savedHopOut);
    return result;
}
