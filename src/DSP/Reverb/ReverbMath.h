#pragma once

#include <cmath>

namespace ZuzevUvi::ReverbAlgo
{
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
        const double w = 6.28318530718 * cutoff / sampleRate;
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
} // namespace ZuzevUvi::ReverbAlgo
