#pragma once

#include "DSP/Reverb/ReverbMath.h"

#include <array>

namespace ZuzevUvi::ReverbAlgo
{
// Sixteen LFO outputs in four groups of four; only the first channel of each group is computed.
template <int N>
class SineMultiChan
{
public:
    SineMultiChan()
    {
        m_frequencies.fill (1.0f);
        m_phaseOffsets.fill (0.0f);
        m_phases.fill (0.0f);
        m_outputs.fill (0.0f);
        calcPhaseInc();
    }

    void setSampleRate (float rate) noexcept { m_sampleRate = rate; }
    void setFrequency (int channel, float hz) noexcept { m_frequencies[static_cast<size_t> (channel)] = hz; }
    void setPhaseOffset (int channel, float radians) noexcept { m_phaseOffsets[static_cast<size_t> (channel)] = radians; }

    void calcPhaseInc() noexcept
    {
        for (size_t k = 0; k < N; ++k)
            m_increments[k] = static_cast<float> (6.28318530718 * static_cast<double> (m_frequencies[k] / m_sampleRate));
    }

    void generateLfos() noexcept
    {
        for (size_t first = 0; first < N; first += 4)
        {
            float x = m_phases[first] + m_phaseOffsets[first];
            if (static_cast<double> (x) >= 3.14159265359)
                x = static_cast<float> (static_cast<double> (x) - 6.28318530718);
            const float value = sineApproximation (x);
            for (size_t k = first; k < first + 4 && k < N; ++k)
                m_outputs[k] = value;
            m_phases[first] += m_increments[first];
            if (static_cast<double> (m_phases[first]) >= 3.14159265359)
                m_phases[first] = static_cast<float> (static_cast<double> (m_phases[first]) - 6.28318530718);
        }
    }

    void resetPhases() noexcept
    {
        m_phases.fill (0.0f);
        m_outputs.fill (0.0f);
    }

    float getOutput (int channel) const noexcept { return m_outputs[static_cast<size_t> (channel)]; }

private:
    float m_sampleRate = 44100.0f;
    std::array<float, N> m_frequencies {};
    std::array<float, N> m_phaseOffsets {};
    std::array<float, N> m_phases {};
    std::array<float, N> m_increments {};
    std::array<float, N> m_outputs {};
};
} // namespace ZuzevUvi::ReverbAlgo
