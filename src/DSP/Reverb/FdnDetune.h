#pragma once

#include "DSP/Reverb/DelayMultiChan.h"
#include "DSP/Reverb/ReverbMath.h"

namespace Rorav
{
// Modulated short delay shared by line k of both plate banks (one delay for the pair).
template <int Lines>
class Detune
{
public:
    explicit Detune (float phaseOffset = 0.0f) : m_phaseOffset (phaseOffset) {}

    void prepare (double sampleRate)
    {
        m_lines.prepare ({ sampleRate, 4096, static_cast<juce::uint32> (Lines) });
        m_sampleRate = sampleRate;
        m_increment = static_cast<float> (6.28318530718 * static_cast<double> (m_speed) / sampleRate);
    }

    void setDepthMs (double ms) noexcept { m_depthMs = ms; }

    void setSpeed (double hz) noexcept
    {
        m_speed = static_cast<float> (hz);
        m_increment = static_cast<float> (6.28318530718 * hz / m_sampleRate);
    }

    // Back to the state prepare() leaves, LFO phase included.
    void clear() noexcept
    {
        m_lines.clear();
        m_phase = 0.0f;
    }

    void process (float* pair) noexcept
    {
        float x = m_phase + m_phaseOffset;
        if (x >= 3.1415927f)
            x -= 6.2831855f;
        const float y = ZuzevUvi::ReverbAlgo::sineApproximation (x);
        m_phase += m_increment;
        if (static_cast<double> (m_phase) >= 3.14159265359)
            m_phase = static_cast<float> (static_cast<double> (m_phase) - 6.28318530718);

        const float lfo = (y + 1.0f) * 0.5f;
        const auto delayMs = static_cast<float> (static_cast<double> (lfo) * m_depthMs);
        for (int i = 0; i < Lines; ++i)
            m_lines.setDelayMs (i, delayMs);
        for (int i = 0; i < Lines; ++i)
        {
            // A delay under one sample blends with the incoming value rather than with the slot
            // about to be overwritten, which holds audio of one buffer period ago.
            const float current = m_lines.readCurrent (i, pair[i]);
            const float older = m_lines.readOlder (i);
            const float fraction = m_lines.getFraction (i);
            m_lines.write (i, pair[i]);
            pair[i] = static_cast<float> (static_cast<double> (current) * (1.0 - static_cast<double> (fraction)) + static_cast<double> (older * fraction));
        }
        m_lines.advance();
    }

private:
    double m_depthMs = 0.0;
    ZuzevUvi::ReverbAlgo::DelayMultiChan<100, Lines> m_lines;
    double m_sampleRate = 44100.0;
    float m_speed = 1.0f;
    float m_phaseOffset;
    float m_phase = 0.0f;
    float m_increment = 0.0f;
};
} // namespace Rorav
