#include "DSP/Blocks/DuckerStereo.h"

#include "Platform/Avx2Clones.h"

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

namespace
{
// ln (10) / 20: a gain in dB times this is the natural logarithm of the linear gain.
constexpr double k_ln10Over20 = 0.11512925464970228420;

// A smoother resting at its target (its last two values equal to it) returns the target and
// stays where it is: its steps can be skipped for a block whose target does not move.
bool restsAt (const Smoothing::SmootherGeneric<double>& smoother, double target) noexcept
{
    return smoother.getCurrent() == target && smoother.getPrevious() == target;
}
} // namespace

VEROD_AVX2_CLONES void DuckerStereo::processBlock (double* left, double* right, const double* detection, int numSamples) noexcept
{
    // The settings cannot change within a block; what depends on them alone is worked out once
    // while their smoothers rest.
    const bool ratioRests = restsAt (m_ratioSmoother, m_ratio);
    const bool thresholdRests = restsAt (m_thresholdSmoother, m_threshold);
    const bool amountRests = restsAt (m_amountSmoother, m_amount);
    const double restingSlope = 1.0 - 1.0 / m_ratio;
    const double restingSafeLevel = safeLevelBelow (m_threshold);

    // Settings and state live in locals through the block: the samples written through the
    // pointers could otherwise alias them and force a reload after every store.
    const double targetRatio = m_ratio, targetThreshold = m_threshold, targetAmount = m_amount;
    const double kneeWidth = m_kneeWidth, kneeLow = m_kneeLow, kneeHigh = m_kneeHigh;
    const double floorDb = m_floorDb, floorLevel = m_floorLevel;
    const double attackCoefficient = m_attackCoefficient, releaseCoefficient = m_releaseCoefficient;
    const double holdResetValue = m_holdResetValue;
    const int direction = m_direction, holdLength = m_holdLength;
    const bool hardDownward = direction == 0 && ! (kneeWidth > 0.0);
    double envelope = m_envelope, held = m_held, result = m_gain;
    double lastGainDb = m_lastGainDb, lastGainLinear = m_lastGainLinear;
    int state = m_state, holdCounter = m_holdCounter;
    bool holding = m_holding;

    for (int n = 0; n < numSamples; ++n)
    {
        double a = detection[n], b = detection[n];
        processDetectionSignal (a, b);
        const double level = (std::abs (a) + std::abs (b)) * 0.5;

        const double ratio = ratioRests ? targetRatio : m_ratioSmoother.next (targetRatio);
        const double threshold = thresholdRests ? targetThreshold : m_thresholdSmoother.next (targetThreshold);
        const double slope = ratioRests ? restingSlope : 1.0 - 1.0 / ratio;

        double gain;
        if (hardDownward && slope >= 0.0 && level < (thresholdRests ? restingSafeLevel : safeLevelBelow (threshold)) && floorDb <= threshold)
        {
            // Clearly under a hard-knee threshold the downward gain is exactly 0 dB, so the level
            // in decibels is never needed. The margin of a millionth of a decibel keeps the
            // comparison on the right side of every rounding in the logarithm.
            gain = 0.0;
        }
        else
        {
            const double levelDb = floorLevel > level ? floorDb : 20.0 * std::log10 (level);
            if (kneeWidth > 0.0 && kneeLow < levelDb && levelDb < kneeHigh)
                gain = (kneeLow - levelDb) * slope * (levelDb - kneeLow) / kneeWidth * 0.5;
            else
                gain = (threshold - levelDb) * slope;

            if (direction == 0)
                gain = std::min (0.0, gain);
            else if (direction == 1)
                gain = std::max (0.0, gain);
        }
        limitGainRange (gain);

        const double x = direction == 0 ? -gain : gain;
        const int oldState = state;
        const double previousEnvelope = envelope;
        if (x > envelope)
        {
            state = 1;
            envelope += (x - envelope) * attackCoefficient;
        }
        else
        {
            state = 2;
            envelope += (x - envelope) * releaseCoefficient;
        }
        if (envelope != 0.0 && std::abs (envelope) < 2.22507e-308)
            envelope = 0.0;

        result = envelope;
        if (! holding && oldState == 1 && state == 2)
        {
            holding = true;
            holdCounter = 1;
            held = std::max (envelope, previousEnvelope);
        }
        else if (holding && oldState == 2 && state == 1)
        {
            holding = false;
            envelope = held;
            held = holdResetValue;
            holdCounter = 0;
        }
        else if (holding)
        {
            ++holdCounter;
            held = std::max (envelope, held);
        }

        if (holding)
        {
            result = held;
            if (holdCounter >= holdLength)
            {
                holding = false;
                envelope = held;
                held = holdResetValue;
                holdCounter = 0;
            }
        }

        if (direction == 0)
            result = -result;
        // The gain in decibels rests at one value between movements; the linear gain follows it.
        if (! (result == lastGainDb))
        {
            // A release runs on for seconds through gains far below any audible step; under
            // 1e-17 dB the power is within a hundredth of a rounding step of 1, so it rounds to 1.
            // The power of ten is taken as an exponential, which costs a third of a power and
            // differs from it by a rounding or two of the gain.
            lastGainLinear = std::abs (result) < 1.0e-17 ? 1.0 : std::exp (result * k_ln10Over20);
            lastGainDb = result;
        }
        const double g = lastGainLinear;
        applyLookahead (left[n], right[n]);

        const double m = amountRests ? targetAmount : m_amountSmoother.next (targetAmount);
        left[n] = g * left[n] * m + left[n] * (1.0 - m);
        right[n] = m * (right[n] * g) + (1.0 - m) * right[n];
    }

    m_envelope = envelope;
    m_held = held;
    m_gain = result;
    m_lastGainDb = lastGainDb;
    m_lastGainLinear = lastGainLinear;
    m_state = state;
    m_holdCounter = holdCounter;
    m_holding = holding;
}
} // namespace ZuzevUvi::Compression
