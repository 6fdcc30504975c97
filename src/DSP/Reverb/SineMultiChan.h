#pragma once

#include "DSP/Reverb/ReverbMath.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ZuzevUvi::ReverbAlgo
{
// N LFO outputs in groups of four; only the first channel of each group is computed, and every
// channel of the group takes its value.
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
    void setPhaseOffset (int channel, float radians) noexcept
    {
        if (channel % 4 == 0)
            m_phaseOffsets[static_cast<size_t> (channel / 4)] = radians;
    }

    void calcPhaseInc() noexcept
    {
        for (size_t g = 0; g < k_groups; ++g)
            m_increments[g] = static_cast<float> (6.28318530718 * static_cast<double> (m_frequencies[4 * g] / m_sampleRate));
    }

    void generateLfos() noexcept
    {
#if defined(__SSE2__)
        if constexpr (k_groups == 4)
        {
            generateFourGroups();
            return;
        }
#endif
        generateLfosOneByOne();
    }

    // The portable steps, one group at a time; generateLfos() gives the same values.
    void generateLfosOneByOne() noexcept
    {
        for (size_t g = 0; g < k_groups; ++g)
        {
            float x = m_phases[g] + m_phaseOffsets[g];
            if (static_cast<double> (x) >= 3.14159265359)
                x = static_cast<float> (static_cast<double> (x) - 6.28318530718);
            const float value = sineApproximation (x);
            for (size_t k = 4 * g; k < 4 * g + 4 && k < N; ++k)
                m_outputs[k] = value;
            m_phases[g] += m_increments[g];
            if (static_cast<double> (m_phases[g]) >= 3.14159265359)
                m_phases[g] = static_cast<float> (static_cast<double> (m_phases[g]) - 6.28318530718);
        }
    }

    void resetPhases() noexcept
    {
        m_phases.fill (0.0f);
        m_outputs.fill (0.0f);
    }

    float getOutput (int channel) const noexcept { return m_outputs[static_cast<size_t> (channel)]; }

private:
    static constexpr size_t k_groups = (static_cast<size_t> (N) + 3) / 4;

#if defined(__SSE2__)
    // The four groups side by side, with the operations of the loop above.
    void generateFourGroups() noexcept
    {
        // Values at or past pi come back by a turn, worked out in double as the loop does. A float
        // reaches pi in double exactly when it reaches the least float that does, so the test
        // runs in single precision and the turn only where a lane needs it.
        constexpr float firstPastPi = 3.14159274f;
        static_assert (static_cast<double> (firstPastPi) >= 3.14159265359 && static_cast<double> (3.14159250f) < 3.14159265359,
                       "the least float past pi, and the float below it short of pi");
        const __m128 threshold = _mm_set1_ps (firstPastPi);
        auto wrap = [threshold] (__m128 v)
        {
            const __m128 past = _mm_cmpge_ps (v, threshold);
            if (_mm_movemask_ps (past) == 0)
                return v;
            const __m128d twoPi = _mm_set1_pd (6.28318530718);
            const __m128d low = _mm_cvtps_pd (v), high = _mm_cvtps_pd (_mm_movehl_ps (v, v));
            const __m128 turned = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (low, twoPi)), _mm_cvtpd_ps (_mm_sub_pd (high, twoPi)));
            return _mm_or_ps (_mm_and_ps (past, turned), _mm_andnot_ps (past, v));
        };
        const __m128 phases = _mm_loadu_ps (m_phases.data());
        const __m128 x = wrap (_mm_add_ps (phases, _mm_loadu_ps (m_phaseOffsets.data())));

        const __m128 sign = _mm_set1_ps (-0.0f);
        const __m128 magnitude = _mm_andnot_ps (sign, x);
        const __m128 y = _mm_mul_ps (_mm_set1_ps (0.96525097f), _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (1.312236f), magnitude),
                                                                           _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (0.417698f), x), x)));
        const __m128 negative = _mm_cmplt_ps (x, _mm_setzero_ps());
        const __m128 value = _mm_xor_ps (y, _mm_and_ps (negative, sign));
        _mm_storeu_ps (m_outputs.data(), _mm_shuffle_ps (value, value, _MM_SHUFFLE (0, 0, 0, 0)));
        _mm_storeu_ps (m_outputs.data() + 4, _mm_shuffle_ps (value, value, _MM_SHUFFLE (1, 1, 1, 1)));
        _mm_storeu_ps (m_outputs.data() + 8, _mm_shuffle_ps (value, value, _MM_SHUFFLE (2, 2, 2, 2)));
        _mm_storeu_ps (m_outputs.data() + 12, _mm_shuffle_ps (value, value, _MM_SHUFFLE (3, 3, 3, 3)));

        _mm_storeu_ps (m_phases.data(), wrap (_mm_add_ps (phases, _mm_loadu_ps (m_increments.data()))));
    }
#endif

    float m_sampleRate = 44100.0f;
    std::array<float, N> m_frequencies {};
    // Per group: its first channel's phase offset, phase and increment.
    std::array<float, k_groups> m_phaseOffsets {};
    std::array<float, k_groups> m_phases {};
    std::array<float, k_groups> m_increments {};
    std::array<float, N> m_outputs {};
};
} // namespace ZuzevUvi::ReverbAlgo
