#include "DSP/Blocks/DuckerStereo.h"

#include <algorithm>
#include <cmath>

namespace ZuzevUvi::Compression
{
DuckerStereo::DuckerStereo()
{
    setThreshold (0.0);
    updateCoefficients();
}

void DuckerStereo::setThreshold (double thresholdDb) noexcept
{
    m_threshold = thresholdDb;
    m_kneeWidth = -m_kneeFactor * m_threshold;
    m_kneeLow = m_threshold - m_kneeWidth / 2.0;
    m_kneeHigh = m_threshold + m_kneeWidth / 2.0;
}

void DuckerStereo::setTimes (double attackMs, double releaseMs, double holdMs) noexcept
{
    m_attack = attackMs;
    m_release = releaseMs;
    m_hold = holdMs;
    updateCoefficients();
}

void DuckerStereo::updateCoefficients() noexcept
{
    auto coefficient = [this] (double ms)
    { return (m_sampleRate != 0.0 && ms != 0.0) ? 1.0 - std::exp (m_k / (ms * 0.001 * m_sampleRate)) : 1.0; };
    m_attackCoefficient = coefficient (m_attack);
    m_releaseCoefficient = coefficient (m_release);
    m_holdLength = static_cast<int> (m_hold * 0.001 * m_sampleRate);
}

void DuckerStereo::init (double sampleRate)
{
    m_sampleRate = sampleRate;
    updateCoefficients();
    m_holdCounter = 0;
    m_held = 0.0;
    m_state = 0;
    m_holding = false;
    m_ratioSmoother.init (sampleRate);
    m_thresholdSmoother.init (sampleRate);
    m_amountSmoother.init (sampleRate);
}

double DuckerStereo::safeLevelBelow (double thresholdDb) noexcept
{
    if (! (thresholdDb == m_safeThresholdDb))
    {
        m_safeLevel = std::pow (10.0, (thresholdDb - 1.0e-6) / 20.0);
        m_safeThresholdDb = thresholdDb;
    }
    return m_safeLevel;
}

void DuckerStereo::process (double& left, double& right, double detection)
{
    double a = detection, b = detection;
    processDetectionSignal (a, b);
    const double level = (std::abs (a) + std::abs (b)) * 0.5;

    const double ratio = m_ratioSmoother.next (m_ratio);
    const double threshold = m_thresholdSmoother.next (m_threshold);
    const double slope = 1.0 - 1.0 / ratio;

    double gain;
    if (m_direction == 0 && ! (m_kneeWidth > 0.0) && slope >= 0.0 && level < safeLevelBelow (threshold) && m_floorDb <= threshold)
    {
        // Clearly under a hard-knee threshold the downward gain is exactly 0 dB, so the level
        // in decibels is never needed. The margin of a millionth of a decibel keeps the
        // comparison on the right side of every rounding in the logarithm.
        gain = 0.0;
    }
    else
    {
        const double levelDb = m_floorLevel > level ? m_floorDb : 20.0 * std::log10 (level);
        if (m_kneeWidth > 0.0 && m_kneeLow < levelDb && levelDb < m_kneeHigh)
            gain = (m_kneeLow - levelDb) * slope * (levelDb - m_kneeLow) / m_kneeWidth * 0.5;
        else
            gain = (threshold - levelDb) * slope;

        if (m_direction == 0)
            gain = std::min (0.0, gain);
        else if (m_direction == 1)
            gain = std::max (0.0, gain);
    }
    limitGainRange (gain);

    const double x = m_direction == 0 ? -gain : gain;
    const int oldState = m_state;
    const double previousEnvelope = m_envelope;
    if (x > m_envelope)
    {
        m_state = 1;
        m_envelope += (x - m_envelope) * m_attackCoefficient;
    }
    else
    {
        m_state = 2;
        m_envelope += (x - m_envelope) * m_releaseCoefficient;
    }
    if (m_envelope != 0.0 && std::abs (m_envelope) < 2.22507e-308)
        m_envelope = 0.0;

    double result = m_envelope;
    if (! m_holding && oldState == 1 && m_state == 2)
    {
        m_holding = true;
        m_holdCounter = 1;
        m_held = std::max (m_envelope, previousEnvelope);
    }
    else if (m_holding && oldState == 2 && m_state == 1)
    {
        m_holding = false;
        m_envelope = m_held;
        m_held = m_holdResetValue;
        m_holdCounter = 0;
    }
    else if (m_holding)
    {
        ++m_holdCounter;
        m_held = std::max (m_envelope, m_held);
    }

    if (m_holding)
    {
        result = m_held;
        if (m_holdCounter >= m_holdLength)
        {
            m_holding = false;
            m_envelope = m_held;
            m_held = m_holdResetValue;
            m_holdCounter = 0;
        }
    }

    if (m_direction == 0)
        result = -result;
    m_gain = result;
    // The gain in decibels rests at one value between movements; the linear gain follows it.
    if (! (result == m_lastGainDb))
    {
        // A release runs on for seconds through gains far below any audible step; under
        // 1e-17 dB the power is within a hundredth of a rounding step of 1, so it rounds to 1.
        m_lastGainLinear = std::abs (result) < 1.0e-17 ? 1.0 : std::pow (10.0, result / 20.0);
        m_lastGainDb = result;
    }
    const double g = m_lastGainLinear;
    applyLookahead (left, right);

    const double m = m_amountSmoother.next (m_amount);
    left = g * left * m + left * (1.0 - m);
    right = m * (right * g) + (1.0 - m) * right;
}
} // namespace ZuzevUvi::Compression
