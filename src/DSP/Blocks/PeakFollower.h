/*
 * Smooths a stream of level values, one per call, into an envelope that persists between calls.
 * Times become per-sample coefficients in prepare(), which has to run again after setK() for the
 * new constant to count. Until it first runs both coefficients are 1, so nothing is smoothed.
 */
#pragma once

#include <algorithm>
#include <cmath>

// Envelope follower with four laws (0: one-pole attack/release, 1 and 3: peak-hold variants,
// 2: exponential release). Owners set rate and times and call setTimes().
class PeakFollower
{
public:
    static double coefficientFor (double timeMs, double sampleRate, double k = -4.605) noexcept
    {
        // With the default k, exp (-4.605) is about 0.01, so 1% of a step remains after timeMs: 10
        // ms at 44100 Hz is 441 samples and gives about 0.0104. A zero time skips the division and
        // jumps at once.
        return timeMs != 0.0 ? 1.0 - std::exp (k / (timeMs * 0.001 * sampleRate)) : 1.0;
    }

    PeakFollower() = default;
    PeakFollower (double attackMs, double releaseMs, int law = 0) : m_attackMs (attackMs), m_releaseMs (releaseMs), m_law (law) {}

    void prepare (double sampleRate) noexcept
    {
        m_sampleRate = sampleRate;
        m_attackCoefficient = coefficientFor (m_attackMs, sampleRate, m_k);
        m_releaseCoefficient = coefficientFor (m_releaseMs, sampleRate, m_k);
    }

    void process (double& value) noexcept
    {
        const double a = m_attackCoefficient, r = m_releaseCoefficient, x = value;
        switch (m_law)
        {
            case 0:
                if (x > m_envelope)
                    m_envelope += (x - m_envelope) * a;
                else if (x < m_envelope)
                    m_envelope += (x - m_envelope) * r;
                break;
            case 1:
                m_peak = std::max ((1.0 - r) * m_peak + r * x, x);
                m_envelope = (1.0 - a) * m_envelope + a * m_peak;
                break;
            case 2:
                // Release decays towards zero, not towards x, so the envelope can land below the
                // input and attack again on the next sample.
                m_envelope = x > m_envelope ? (1.0 - a) * m_envelope + a * x : m_envelope * (1.0 - r);
                break;
            case 3:
                // The peak decays towards zero here, towards x in law 1: from 1 with r = 0.1 and x
                // = 0.5 it reaches 0.9, against 0.95 there.
                m_peak = std::max ((1.0 - r) * m_peak, x);
                m_envelope = (1.0 - a) * m_envelope + a * m_peak;
                break;
            default:
                // An unknown law passes the value through unchanged.
                return;
        }
        value = m_envelope;
    }

    double next (double x) noexcept
    {
        process (x);
        return x;
    }

    void setK (double k) noexcept { m_k = k; }
    // Leaves m_peak alone, so laws 1 and 3 keep pulling towards the peak they hold.
    void setEnvelope (double value) noexcept { m_envelope = value; }
    double getEnvelope() const noexcept { return m_envelope; }
    double getAttackCoefficient() const noexcept { return m_attackCoefficient; }
    double getReleaseCoefficient() const noexcept { return m_releaseCoefficient; }

private:
    double m_sampleRate = 44100.0;
    double m_attackMs = 0.0;
    double m_releaseMs = 0.0;
    double m_attackCoefficient = 1.0;
    double m_releaseCoefficient = 1.0;
    double m_envelope = 0.0;
    double m_k = -4.605;
    int m_law = 0;
    double m_peak = 0.0;
};
