#pragma once

// Measurements for the engine's quality tests, deliberately independent of the engine: their own
// FFT (plain radix-2, double precision) and direct DTFT evaluation.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace SignalMeasure
{
inline void fft(std::vector<std::complex<double>>& data)
{
    const std::size_t n = data.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t start = 0; start < n; start += length)
        {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t k = 0; k < length / 2; ++k)
            {
                const auto a = data[start + k];
                const auto b = data[start + k + length / 2] * w;
                data[start + k] = a + b;
                data[start + k + length / 2] = a - b;
                w *= step;
            }
        }
    }
}

// Magnitude of the Hann-windowed DTFT of x at frequency f (Hz).
inline double windowedMagnitude(const float* x, int n, double sampleRate, double f)
{
    std::complex<double> sum;
    const double w = 2.0 * std::numbers::pi * f / sampleRate;
    for (int i = 0; i < n; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
        sum += window * static_cast<double>(x[i]) * std::complex<double>(std::cos(w * i), -std::sin(w * i));
    }
    return std::abs(sum);
}

// Frequency of the strongest component: FFT peak, then a golden-section search on the DTFT.
inline double dominantFrequency(const float* x, int n, double sampleRate)
{
    std::size_t size = 1;
    while (size < static_cast<std::size_t>(n))
        size <<= 1;
    std::vector<std::complex<double>> data(size * 4);
    for (int i = 0; i < n; ++i)
        data[static_cast<std::size_t>(i)] = static_cast<double>(x[i]) * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1)));
    fft(data);
    std::size_t best = 1;
    for (std::size_t k = 1; k < data.size() / 2; ++k)
        if (std::abs(data[k]) > std::abs(data[best]))
            best = k;
    const double binHz = sampleRate / static_cast<double>(data.size());
    double lo = (static_cast<double>(best) - 1.0) * binHz;
    double hi = (static_cast<double>(best) + 1.0) * binHz;
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = hi - ratio * (hi - lo);
    double b = lo + ratio * (hi - lo);
    double fa = windowedMagnitude(x, n, sampleRate, a);
    double fb = windowedMagnitude(x, n, sampleRate, b);
    for (int i = 0; i < 60; ++i)
    {
        if (fa > fb)
        {
            hi = b;
            b = a;
            fb = fa;
            a = hi - ratio * (hi - lo);
            fa = windowedMagnitude(x, n, sampleRate, a);
        }
        else
        {
            lo = a;
            a = b;
            fa = fb;
            b = lo + ratio * (hi - lo);
            fb = windowedMagnitude(x, n, sampleRate, b);
        }
    }
    return 0.5 * (lo + hi);
}

inline double cents(double measured, double expected)
{
    return 1200.0 * std::log2(measured / expected);
}

inline double energy(const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += static_cast<double>(x[i]) * static_cast<double>(x[i]);
    return sum;
}

inline double decibels(double ratio)
{
    return 10.0 * std::log10(std::max(ratio, 1e-30));
}

inline std::vector<float> sine(double frequency, double sampleRate, int frames, float amplitude = 0.5f)
{
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[static_cast<std::size_t>(i)] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * i / sampleRate));
    return x;
}

inline std::vector<float> noise(int frames, unsigned seed, float amplitude = 0.3f)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-amplitude, amplitude);
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (auto& value : x)
        value = distribution(generator);
    return x;
}

// Positions of isolated clicks: the largest sample of each region above the threshold, regions
// at least minimumGap frames apart.
inline std::vector<double> clickPositions(const std::vector<float>& x, float threshold, int minimumGap)
{
    std::vector<double> positions;
    int i = 0;
    const int n = static_cast<int>(x.size());
    while (i < n)
    {
        if (std::fabs(x[static_cast<std::size_t>(i)]) < threshold)
        {
            ++i;
            continue;
        }
        int peak = i;
        const int end = std::min(n, i + minimumGap / 2);
        for (int j = i; j < end; ++j)
            if (std::fabs(x[static_cast<std::size_t>(j)]) > std::fabs(x[static_cast<std::size_t>(peak)]))
                peak = j;
        positions.push_back(peak);
        i = peak + minimumGap;
    }
    return positions;
}
// Figures of one percussive onset in an output: where it lands, how fast it rises and how much
// of it leaks ahead of it (pre-echo).
struct Onset
{
    bool found = false;
    double position = 0.0;   // first frame at which the 1 ms power reaches -6 dB of the body
    double riseFrames = 0.0; // from -20 dB to -3 dB of the body, in frames
    double preEchoDb = 0.0;  // 20 ms ending 2 ms before the onset, against the body
};

// Measures the onset expected near `expected` (searched from `earliest` to `latest` frames around
// it). `referencePower` is the mean power the burst body should roughly have; the body is then
// measured from the output itself over bodyFrames after the onset.
inline Onset measureOnset(const std::vector<float>& x, double sampleRate, double expected, int earliest, int latest,
                          double referencePower, int bodyFrames)
{
    Onset result;
    const int window = static_cast<int>(0.001 * sampleRate);
    const int n = static_cast<int>(x.size());
    auto power = [&](int at) { return energy(x.data() + at, window) / window; };
    const int from = std::max(static_cast<int>(expected) - earliest, 0);
    const int to = std::min(static_cast<int>(expected) + latest, n - window - bodyFrames - 1);
    int coarse = -1;
    for (int i = from; i < to && coarse < 0; ++i)
        if (power(i) > 0.25 * referencePower)
            coarse = i;
    if (coarse < 0)
        return result;
    const int settle = static_cast<int>(0.003 * sampleRate);
    const double body = energy(x.data() + coarse + settle, bodyFrames) / bodyFrames;
    int minus20 = -1;
    int minus6 = -1;
    int minus3 = -1;
    for (int i = std::max(coarse - settle * 4, 0); i < coarse + settle * 4 && minus3 < 0; ++i)
    {
        const double p = power(i);
        if (minus20 < 0 && p > 0.01 * body)
            minus20 = i;
        if (minus6 < 0 && p > 0.25 * body)
            minus6 = i;
        if (p > 0.5 * body)
            minus3 = i;
    }
    if (minus20 < 0 || minus6 < 0 || minus3 < 0)
        return result;
    result.found = true;
    // The window ends `window` frames after its start: that end is when the level is reached.
    result.position = minus6 + window;
    result.riseFrames = minus3 - minus20;
    const int echoLength = static_cast<int>(0.020 * sampleRate);
    const int echoEnd = static_cast<int>(result.position) - static_cast<int>(0.002 * sampleRate) - window;
    if (echoEnd - echoLength >= 0)
        result.preEchoDb = decibels(energy(x.data() + echoEnd - echoLength, echoLength) / echoLength / body);
    return result;
}
} // namespace SignalMeasure
