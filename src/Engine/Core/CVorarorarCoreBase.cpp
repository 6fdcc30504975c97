/*
 * Derives block and hop sizes from the sample rate, holds the state behind stretch, pitch and time
 * position, and does arithmetic for derived cores. init() and reset() settle the shared values
 * first and then hand over to pvInit() and pvReset(), which can therefore rely on the hops. The
 * toggle modulus and counter tie the period search to the reported time position. Channel
 * scrambling before processing and descrambling of the output hop form a pair that must use the
 * same stereo mode.
 */
#include "Engine/Core/CVorarorarCoreBase.h"

#include "Engine/Vector/VectorOperations.h"

#include <algorithm>
#include <cmath>

CVorarorarCoreBase::CVorarorarCoreBase(int numChannels, float sampleRate, float minCombinedFactor)
    : m_minCombinedFactor(minCombinedFactor), m_sampleRate(sampleRate), m_numChannels(numChannels)
{
    vezVecLibDispatcher(-1);
    setSizesByRate();
    // The sizes must already be set, because the hops and start position come from m_blockSize.
    // reset() cannot stand in here: it calls pvReset(), which is still pure virtual during base
    // construction.
    resetSharedState();
}

int CVorarorarCoreBase::blockSizeForRate(float sampleRate)
{
    // Comparisons are strict: 32000 Hz already takes the 4096 row.
    if (sampleRate < 32000.0f)
        return 2048;
    if (sampleRate < 64000.0f)
        return 4096;
    if (sampleRate < 128000.0f)
        return 8192;
    if (sampleRate < 256000.0f)
        return 16384;
    return 32768;
}

void CVorarorarCoreBase::setSizesByRate()
{
    m_blockSize = blockSizeForRate(m_sampleRate);
    m_hopSizeIn = m_blockSize / 8;
    m_initialHopSize = m_blockSize / 8;
    m_hopSizeOut = m_blockSize / 8;
}

int CVorarorarCoreBase::init()
{
    setSizesByRate();
    return pvInit();
}

// The stereo input mode is not touched, so it survives a reset.
void CVorarorarCoreBase::resetSharedState()
{
    m_stretchFactor = 1.0f;
    m_pitchFactor = 1.0f;
    m_realPitchFactor = 1.0f;
    m_invPitchFactor = 1.0f;
    m_invStretchFactor = 1.0f;
    m_driftPeak = 0.0f;
    m_hopSizeIn = m_blockSize / 8;
    m_hopSizeOut = m_blockSize / 8;
    m_samplesIn = m_blockSize / 8;
    m_samplesOut = m_blockSize / 8;
    m_nextStep = 0;
    m_stepsPerBlock = 0;
    m_stepCounterA = 0;
    m_stepCounterB = 0;
    m_timePosOffset = 0;
    m_stepAccumulator = 0;
    // The clock starts half a block before zero, for example at -2048 for a block of 4096.
    m_currentTimePos = -static_cast<double>(m_blockSize / 2);
    m_firstFactorSet = true;
    m_bypassResampling = false;
    m_nominalOutput = 0.0;
    m_actualOutput = 0.0;
    m_targetOutput = 0.0;
    m_hold = false;
    m_holdKeepTime = false;
    // Must be at least 1, since the time position divides by it.
    m_toggleMod = 1;
    m_toggleCnt = 0;
    m_toggleWorking = 0;
}

void CVorarorarCoreBase::reset()
{
    resetSharedState();
    pvReset();
}

// While toggling, the position advances by a fraction of the block within the toggle period.
std::int64_t CVorarorarCoreBase::getCurrentTimePosInternal() const
{
    // With a modulus of 3, counts 1, 2 and 0 give r = 0, 1 and 2, so an input hop of 128 adds 0,
    // 42.7 and 85.3 frames. A modulus of 1 adds nothing.
    const int r = (m_toggleCnt + m_toggleMod - 1) % m_toggleMod;
    const float within = static_cast<float>(m_samplesIn)
                         * (static_cast<float>(r) / static_cast<float>(m_toggleMod));
    return static_cast<std::int64_t>(static_cast<double>(within) + m_currentTimePos);
}

bool CVorarorarCoreBase::factorsAccepted(float stretch, float pitch) const
{
    // NaN has to be caught here, because the negated comparison below would accept it.
    if (!std::isfinite(stretch) || !std::isfinite(pitch) || stretch <= 0.0f || pitch <= 0.0f)
        return false;
    // The caller computes its floor in single precision too.
    return !(m_minCombinedFactor * (1.0f - 1e-5f) > stretch * pitch);
}

int CVorarorarCoreBase::calcStretchToggleMod(float stretch) const
{
    // Not finite: there is no period to find (and the search below would never end).
    if (!(stretch > m_kickInFactor) || !std::isfinite(stretch))
        return 1;
    int mod = 2;
    float c = 0.5f * stretch;
    // A stretch of 12 tries 6 (too large), then 4 and 3 (whole numbers), and settles on 12 / 5 =
    // 2.4, so the period is 5.
    while (c > 4.0f || c == std::floor(c))
    {
        ++mod;
        c = stretch / static_cast<float>(mod);
    }
    return mod;
}

void CVorarorarCoreBase::scrambleChannels(float** data, int frames)
{
    if (m_numChannels == 2)
    {
        if (m_stereoInputMode != 0)
            return;
        float* left = data[0];
        float* right = data[1];
        for (int i = 0; i < frames; ++i)
        {
            const float l = left[i];
            const float r = right[i];
            left[i] = 0.6f * l + 0.4f * r;
            right[i] = 0.6f * l - 0.4f * r;
        }
    }
    else if (m_numChannels > 2)
    {
        // Channel k becomes the sum of channels k .. last, so channel 0 carries the whole mix.
        for (int ch = m_numChannels - 2; ch >= 0; --ch)
            vezfRealAdd_I(data[ch], data[ch + 1], frames);
    }
}

void CVorarorarCoreBase::descrambleChannels(float** data)
{
    const int frames = m_hopSizeOut;
    if (m_numChannels == 2)
    {
        if (m_stereoInputMode != 0)
            return;
        float* left = data[0];
        float* right = data[1];
        for (int i = 0; i < frames; ++i)
        {
            const float sum = left[i];
            const float difference = right[i];
            // Adding cancels the right channel and leaves 1.2 x left; subtracting leaves 0.8 x
            // right. Inputs 1 and 0.5 were scrambled to 0.8 and 0.4, which give back 1.2 / 1.2 = 1
            // and 0.4 / 0.8 = 0.5.
            left[i] = (sum + difference) / 1.2f;
            right[i] = (sum - difference) / 0.8f;
        }
    }
    else if (m_numChannels > 2)
    {
        // Ascending order matters: channel ch + 1 must still hold its running sum when it is
        // subtracted.
        for (int ch = 0; ch < m_numChannels - 1; ++ch)
            vezfRealSub_I(data[ch], data[ch + 1], frames);
    }
}

// A positive drift (too much output so far) raises the factor, so the resampler advances faster
// and produces fewer frames; a negative drift does the reverse.
float CVorarorarCoreBase::calculateRealPitchFactor(double drift)
{
    if (static_cast<int>(drift) == 0)
    {
        m_driftPeak = 0.0f;
        return m_pitchFactor;
    }
    // The peak holds until the drift falls below one frame, so the divisor does not shrink while a
    // correction is under way.
    m_driftPeak = std::max(m_driftPeak, std::fabs(static_cast<float>(drift)) * 1.25f);
    const float d = std::max(static_cast<float>(3 * m_samplesOut), m_driftPeak);
    // This is 1 + drift / d, limited. With 512 samples out, d is at least 1536, so a drift of 384
    // gives 1.25; a fresh drift of -3000 gives d = 3750 and 0.2, raised to 0.5.
    const double correction = std::clamp((drift + static_cast<double>(d)) / static_cast<double>(d), 0.5, 2.0);
    return static_cast<float>(static_cast<double>(m_pitchFactor) * correction);
}
