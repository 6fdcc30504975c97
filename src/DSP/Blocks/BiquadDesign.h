#pragma once

#include <array>
#include <cmath>

namespace ZuzevUvi::FilterIIR
{
// Coefficients as a0 (not normalised), then a1, a2, b0, b1, b2 each divided by a0.
struct BiquadCoefficients
{
    double a0 = 1.0, a1 = 0.0, a2 = 0.0, b0 = 1.0, b1 = 0.0, b2 = 0.0;
};

struct BiquadDesign
{
    enum Type
    {
        peaking = 0,
        lowShelf = 1,
        highShelf = 2,
        lowPass = 3,
        highPass = 4
    };

    // Cookbook biquad with our own bandwidth mapping: q acts as an inverse bandwidth, and the
    // shelves map q onto a slope. Defined for types 0 to 4.
    static BiquadCoefficients calcCoeffs (int type, double frequency, double q, double gainDb, double sampleRate);
};

// Direct form I state of one channel.
struct BiquadState
{
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

inline double flushDenormal (double value) noexcept
{
    return (value != 0.0 && std::abs (value) < 2.22507e-308) ? 0.0 : value;
}

inline double biquadStep (const BiquadCoefficients& c, BiquadState& s, double x, bool flush) noexcept
{
    double y = c.b0 * x + c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
    if (flush)
        y = flushDenormal (y);
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

// One biquad design (rate, frequency, q, gain, type) run on up to two channels with their own
// state; both channels share one coefficient record.
class StereoBiquad
{
public:
    StereoBiquad (int type, double frequency, double q, double gainDb, double sampleRate = 44100.0)
        : m_sampleRate (sampleRate), m_frequency (frequency), m_q (q), m_gainDb (gainDb), m_type (type)
    {
        update();
    }

    // Rate stored, states cleared, coefficients recomputed.
    void prepare (double sampleRate)
    {
        m_sampleRate = sampleRate;
        clear();
        update();
    }

    void setFrequency (double frequency) { m_frequency = frequency; update(); }
    void setGainDb (double gainDb) { m_gainDb = gainDb; update(); }
    void setQ (double q) { m_q = q; update(); }
    double getFrequency() const noexcept { return m_frequency; }
    double getGainDb() const noexcept { return m_gainDb; }
    double getSampleRate() const noexcept { return m_sampleRate; }
    const BiquadCoefficients& getCoefficients() const noexcept { return m_coefficients; }

    void clear() noexcept { m_state = {}; }

    double process (double x, int channel, bool flush = true) noexcept
    {
        return biquadStep (m_coefficients, m_state[static_cast<size_t> (channel)], x, flush);
    }

private:
    void update() { m_coefficients = BiquadDesign::calcCoeffs (m_type, m_frequency, m_q, m_gainDb, m_sampleRate); }

    double m_sampleRate, m_frequency, m_q, m_gainDb;
    int m_type;
    BiquadCoefficients m_coefficients;
    std::array<BiquadState, 2> m_state {};
};
} // namespace ZuzevUvi::FilterIIR

using ZuzevUvi::FilterIIR::BiquadDesign;
