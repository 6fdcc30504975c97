#pragma once

#include "DSP/Blocks/DesignFrequency.h"

#include <array>
#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace ZuzevUvi::ReverbAlgo
{
// Runs a stereo reverb's per-sample step in double precision over a buffer of floats. A mono
// buffer feeds its one channel to both inputs and keeps the right output.
template <typename Buffer, typename StereoStep>
void processStereoInDouble (Buffer& buffer, StereoStep&& step)
{
    const int numChannels = buffer.getNumChannels();
    if (numChannels == 0)
        return;
    float* leftChannel = buffer.getWritePointer (0);
    float* rightChannel = buffer.getWritePointer (numChannels > 1 ? 1 : 0);
    for (int n = 0; n < buffer.getNumSamples(); ++n)
    {
        double left = static_cast<double> (leftChannel[n]);
        double right = static_cast<double> (rightChannel[n]);
        step (left, right);
        leftChannel[n] = static_cast<float> (left);
        rightChannel[n] = static_cast<float> (right);
    }
}

// Parabolic sine for x in [-pi, pi): cheap enough to run per sample in every modulated line.
inline float sineApproximation (float x) noexcept
{
    const float magnitude = std::abs (x);
    const float y = 0.96525097f * (1.312236f * magnitude - 0.417698f * x * x);
    return x < 0.0f ? -y : y;
}

// First-order damping section; a high cut is a one-pole low-pass, a low cut a one-pole high-pass.
struct DampingFilter
{
    enum Kind
    {
        highCut,
        lowCut
    };

    explicit DampingFilter (Kind filterKind, double cutoffHz = 1000.0) : kind (filterKind), cutoff (cutoffHz) {}

    void prepare (double rate) noexcept
    {
        sampleRate = rate;
        x1 = y1 = 0.0;
        update();
    }

    void setCutoff (double hz) noexcept
    {
        cutoff = hz;
        update();
    }

    void update() noexcept
    {
        const double w = 6.28318530718 * ZuzevUvi::FilterIIR::designFrequency (cutoff, sampleRate) / sampleRate;
        const double c = std::cos (w) / (1.0 + std::sin (w));
        if (kind == highCut)
        {
            b0 = b1 = (1.0 - c) * 0.5;
        }
        else
        {
            b0 = (1.0 + c) * 0.5;
            b1 = -b0;
        }
        a1 = -c;
    }

    double process (double x) noexcept
    {
        const double y = b0 * x + b1 * x1 - a1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    void clear() noexcept { x1 = y1 = 0.0; }

    Kind kind;
    double sampleRate = 44100.0;
    double cutoff;
    double b0 = 0.0, b1 = 0.0, a1 = 0.0;
    double x1 = 0.0, y1 = 0.0;
};

// N damping sections of one kind side by side, their coefficients and states in separate rows, so
// a step of several runs in vector registers. Each section computes exactly what a DampingFilter
// of the same cutoff does.
template <size_t N>
struct DampingBank
{
    DampingBank (DampingFilter::Kind filterKind, double cutoffHz) : design (filterKind, cutoffHz) { setCutoff (cutoffHz); }

    void prepare (double rate) noexcept
    {
        design.prepare (rate);
        copyCoefficients();
        clear();
    }

    void setCutoff (double hz) noexcept
    {
        design.setCutoff (hz);
        copyCoefficients();
    }

    void clear() noexcept
    {
        x1.fill (0.0);
        y1.fill (0.0);
    }

    bool isClear() const noexcept
    {
        for (size_t k = 0; k < N; ++k)
            if (x1[k] != 0.0 || y1[k] != 0.0)
                return false;
        return true;
    }

#if defined(__SSE2__)
    // Filters eight sections' inputs in place, 0-3 in `low` and 4-7 in `high`; each section sees
    // its input rounded to single precision and its output is rounded the same way, exactly as
    // processOne() does it.
    void process (__m128& low, __m128& high) noexcept
    {
        static_assert (N == 8, "two registers of four sections");
        __m128 lanes[2] { low, high };
        for (size_t half = 0; half < 2; ++half)
        {
            __m128d pairs[2] { _mm_cvtps_pd (lanes[half]), _mm_cvtps_pd (_mm_movehl_ps (lanes[half], lanes[half])) };
            for (size_t q = 0; q < 2; ++q)
            {
                const size_t k = 4 * half + 2 * q;
                const __m128d in = pairs[q];
                const __m128d y = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (_mm_loadu_pd (&b0[k]), in), _mm_mul_pd (_mm_loadu_pd (&b1[k]), _mm_loadu_pd (&x1[k]))),
                                              _mm_mul_pd (_mm_loadu_pd (&a1[k]), _mm_loadu_pd (&y1[k])));
                _mm_storeu_pd (&x1[k], in);
                _mm_storeu_pd (&y1[k], y);
                pairs[q] = y;
            }
            lanes[half] = _mm_movelh_ps (_mm_cvtpd_ps (pairs[0]), _mm_cvtpd_ps (pairs[1]));
        }
        low = lanes[0];
        high = lanes[1];
    }

    // The same with the eight sections' inputs in one AVX2 register.
    __attribute__ ((target ("avx2"))) void processWide (__m256& lanes) noexcept
    {
        const __m256d ins[2] { _mm256_cvtps_pd (_mm256_castps256_ps128 (lanes)), _mm256_cvtps_pd (_mm256_extractf128_ps (lanes, 1)) };
        __m128 outs[2];
        for (size_t half = 0; half < 2; ++half)
        {
            const size_t k = 4 * half;
            const __m256d in = ins[half];
            const __m256d y = _mm256_sub_pd (_mm256_add_pd (_mm256_mul_pd (_mm256_loadu_pd (&b0[k]), in), _mm256_mul_pd (_mm256_loadu_pd (&b1[k]), _mm256_loadu_pd (&x1[k]))),
                                             _mm256_mul_pd (_mm256_loadu_pd (&a1[k]), _mm256_loadu_pd (&y1[k])));
            _mm256_storeu_pd (&x1[k], in);
            _mm256_storeu_pd (&y1[k], y);
            outs[half] = _mm256_cvtpd_ps (y);
        }
        lanes = _mm256_insertf128_ps (_mm256_castps128_ps256 (outs[0]), outs[1], 1);
    }
#endif

    // One section on its own, for a sample whose inputs arrive one at a time.
    float processOne (int section, float x) noexcept
    {
        const auto k = static_cast<size_t> (section);
        const auto in = static_cast<double> (x);
        const double y = b0[k] * in + b1[k] * x1[k] - a1[k] * y1[k];
        x1[k] = in;
        y1[k] = y;
        return static_cast<float> (y);
    }

    double getCutoff() const noexcept { return design.cutoff; }

private:
    void copyCoefficients() noexcept
    {
        b0.fill (design.b0);
        b1.fill (design.b1);
        a1.fill (design.a1);
    }

    DampingFilter design;
    std::array<double, N> b0 {}, b1 {}, a1 {};
    std::array<double, N> x1 {}, y1 {};
};
} // namespace ZuzevUvi::ReverbAlgo
