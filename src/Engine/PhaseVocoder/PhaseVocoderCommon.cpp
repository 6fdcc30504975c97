#include "Engine/PhaseVocoder/PhaseVocoderCommon.h"

#include "Engine/Vector/VectorOperations.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace PhaseVocoderCommon
{
int nextPowerOfTwo(int value)
{
    int result = 1;
    while (result < value)
        result <<= 1;
    return result;
}

void fillCosTable(float* cosTable, int blockSize)
{
    for (int i = 0; i < blockSize; ++i)
        cosTable[i] = std::cos(static_cast<float>(i) * k_twoPi / static_cast<float>(blockSize - 1));
}

void fillHammingPower(float* window, const float* cosTable, int blockSize, int power)
{
    for (int i = 0; i < blockSize; ++i)
    {
        const float h = 0.53836f - 0.46164f * cosTable[i];
        float value = h;
        for (int p = 1; p < power; ++p)
            value *= h;
        window[i] = value;
    }
}

void fillExpectedAdvance(float* expected, int fftSize, int hopIn)
{
    const float step = k_twoPi * static_cast<float>(hopIn) / static_cast<float>(fftSize);
    for (int k = 0; k < fftSize; ++k)
        expected[k] = static_cast<float>(k) * step;
}

void pushHop(float* frame, const float* in, int blockSize, int hop)
{
    std::memmove(frame, frame + hop, sizeof(float) * static_cast<std::size_t>(blockSize - hop));
    std::memcpy(frame + blockSize - hop, in, sizeof(float) * static_cast<std::size_t>(hop));
}

void analyseFrame(CvezfFFT_If& fft, const float* frame, const float* window, float* rotated, float* spectrum,
                  int blockSize, int fftSize)
{
    const int b = blockSize;
    const int n = fftSize;
    const int halfB = b / 2;
    if (n > b)
        vezfSetZero(rotated, n);
    for (int i = 0; i < halfB; ++i)
    {
        rotated[i] = frame[halfB + i] * window[halfB + i];
        rotated[n - halfB + i] = frame[i] * window[i];
    }
    fft.vezfFFTScaled(spectrum, rotated, 1.0f / static_cast<float>(n));
}

void magnitudeAndPhase(const MagnitudeAndPhase& frame)
{
    const int half = frame.half;
    const float* spectrum = frame.spectrum;
    float* magnitude = frame.magnitude;
    float* phase = frame.phase;
    vezfCompAbs(magnitude, spectrum, half);
    const float dc = spectrum[frame.dcIndex];
    const float nyquist = spectrum[frame.nyquistIndex];
    magnitude[0] = std::fabs(dc) * 0.5f;
    magnitude[half] = std::fabs(nyquist) * 0.5f;
    if (phase == nullptr)
        return;
    vezfCompPhase(phase, spectrum, half);
    phase[0] = dc >= 0.0f ? 0.0f : k_pi;
    phase[half] = nyquist >= 0.0f ? 0.0f : k_pi;

    float* analysisPhase = frame.analysisPhase;
    if (frame.advance != nullptr)
    {
        float* advance = frame.advance;
        const float* expected = frame.expected;
        float* deviation = frame.deviation;
        for (int k = 0; k < half; ++k)
            deviation[k] = phase[k] - analysisPhase[k] - expected[k];
        vezfPrincArg(deviation, deviation, half);
        for (int k = 0; k < half; ++k)
            advance[k] = deviation[k] + expected[k];
        advance[0] = 0.0f;
    }
    if (frame.history != nullptr)
    {
        float** history = frame.history;
        float* oldest = history[k_historyRows - 1];
        for (int row = k_historyRows - 1; row > 0; --row)
            history[row] = history[row - 1];
        history[0] = oldest;
        std::memcpy(oldest, magnitude, sizeof(float) * static_cast<std::size_t>(half + 1));
    }
    if (frame.copyPhase)
        std::memcpy(analysisPhase, phase, sizeof(float) * static_cast<std::size_t>(half + 1));
}

// Magnitudes are compared as the integers of their bits, which order non-negative floats as their
// values do: both passes then run on whole vectors (a float maximum does not, for the sake of NaNs).
int loudestSample(const float* head, const float* tail, int b)
{
    const int halfB = b / 2;
    auto key = [](float value) {
        const std::int32_t bits = static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(value) & 0x7fffffffu);
        return bits > 0x7f800000 ? -1 : bits;
    };
    std::int32_t largest = -1;
    for (int i = 0; i < halfB; ++i)
        largest = std::max(largest, key(head[i]));
    for (int i = halfB; i < b; ++i)
        largest = std::max(largest, key(tail[i]));
    if (largest < 0)
        return 0;
    int index = -1;
    for (int i = 0; i < halfB; ++i)
        index = std::max(index, key(head[i]) == largest ? i : -1);
    for (int i = halfB; i < b; ++i)
        index = std::max(index, key(tail[i]) == largest ? i : -1);
    return index;
}

void overlapAdd(float* output, const float* time, const float* window, int blockSize, int fftSize)
{
    const int halfB = blockSize / 2;
    for (int i = 0; i < halfB; ++i)
    {
        output[i] += time[fftSize - halfB + i] * window[i];
        output[halfB + i] += time[i] * window[halfB + i];
    }
}

void advanceOutput(float* output, int blockSize, int hop)
{
    std::memmove(output, output + hop, sizeof(float) * static_cast<std::size_t>(blockSize - hop));
    vezfSetZero(output + blockSize - hop, hop);
}
} // namespace PhaseVocoderCommon
