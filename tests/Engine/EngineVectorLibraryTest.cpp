// The whole engine rendered through the vector-library set and through the portable set, on the
// quality signals, at every core and at formant factors on both sides of 1. The sets differ only
// in rounding (FFTW's order of operations, SLEEF's functions, FMA), so:
//  - the difference of the magnitude spectrograms stays below -30 dB of the portable render's on
//    every signal: what is heard does not change (the worst case, a harmonic tone pitched up five
//    semitones whose partials came out with other phases, measured -33.6 dB);
//  - on the programme-like signals (a sung tone with breaths, noise) the difference signal itself
//    stays below -60 dB (0.1 % in amplitude). The portable set moves by -84 dB or less there when
//    its input moves by one rounding step, so -60 dB leaves room for rounding and none for a
//    spectrum read in the wrong layout (a misplaced Nyquist value measured -50 dB).
// The pure synthetic tones and clicks are left out of the second rule: there the engine's phase
// decisions flip on rounding alone (a partial may come out with another phase, -6 dB in the
// difference signal, with the portable set against itself), which only the spectrogram sees
// through. Order matters: the vector-library set renders first, because nothing switches back to
// it once the portable set is installed.

#include "Engine/Support/SignalMeasure.h"
#include "Engine/Vector/VectorOperations.h"
#include "OfflineStretch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr float k_rate = 44100.0f;
constexpr double k_spectrogramLimitDb = -30.0;
constexpr double k_waveformLimitDb = -60.0;

using Channels = std::vector<std::vector<float>>;

struct Signal
{
    const char* label;
    Channels channels;
    bool programmeLike;
};

std::vector<Signal> signals()
{
    const int frames = static_cast<int>(1.5 * static_cast<double>(k_rate));
    auto sung = SignalMeasure::sine(233.0, k_rate, frames, 0.4f);
    const auto breath = SignalMeasure::noise(frames, 77, 0.1f);
    for (int i = 0; i < frames; ++i)
        sung[static_cast<std::size_t>(i)] += (i % 22050 < 2000) ? breath[static_cast<std::size_t>(i)] : 0.0f;
    auto quieter = sung;
    for (auto& v : quieter)
        v *= 0.7f;
    auto harmonics = SignalMeasure::sine(180.0, k_rate, frames, 0.3f);
    const auto second = SignalMeasure::sine(360.0, k_rate, frames, 0.2f);
    const auto fifth = SignalMeasure::sine(900.0, k_rate, frames, 0.1f);
    for (std::size_t i = 0; i < harmonics.size(); ++i)
        harmonics[i] += second[i] + fifth[i];
    std::vector<float> clicks(static_cast<std::size_t>(frames), 0.0f);
    for (int i = 1000; i < frames; i += 4410)
        clicks[static_cast<std::size_t>(i)] = 0.9f;
    return {{"tone with breaths", {sung, quieter}, true},
            {"noise", {SignalMeasure::noise(frames, 5, 0.3f)}, true},
            {"harmonic tone", {harmonics}, false},
            {"clicks", {clicks}, false}};
}

const OfflineStretch::Settings k_settings[] = {
    {1.0, 0.0, 1.0, 0}, {1.25, 3.0, 1.0, 0}, {0.7, 5.0, 1.0, 0},  {2.5, -7.0, 1.1, 0}, {1.3, 0.0, 0.9, 0},
    {1.3, 0.0, 1.0, 1}, {0.7, 5.0, 1.0, 1},  {2.5, -7.0, 1.0, 1}, {1.3, 0.0, 1.0, 2},  {2.5, -7.0, 1.0, 2},
};

std::vector<Channels> renderAll(const std::vector<Signal>& inputs)
{
    std::vector<Channels> outputs;
    for (const Signal& signal : inputs)
        for (const auto& settings : k_settings)
        {
            Channels out;
            std::string error;
            EXPECT_EQ(OfflineStretch::render(signal.channels, k_rate, settings, out, error), 0) << error;
            outputs.push_back(out);
        }
    return outputs;
}

double decibels(double difference, double reference)
{
    return 10.0 * std::log10((difference + 1e-30) / (reference + 1e-30));
}

double waveformDifferenceDb(const Channels& a, const Channels& b)
{
    double difference = 0.0, reference = 0.0;
    for (std::size_t c = 0; c < b.size(); ++c)
        for (std::size_t i = 0; i < b[c].size(); ++i)
        {
            const double d = static_cast<double>(a[c][i]) - static_cast<double>(b[c][i]);
            difference += d * d;
            reference += static_cast<double>(b[c][i]) * static_cast<double>(b[c][i]);
        }
    return decibels(difference, reference);
}

// Hann frames of 2048 with a hop of 1024: the difference of the magnitudes, bin by bin.
double spectrogramDifferenceDb(const Channels& a, const Channels& b)
{
    constexpr std::size_t frame = 2048;
    double difference = 0.0, reference = 0.0;
    std::vector<std::complex<double>> x(frame), y(frame);
    for (std::size_t c = 0; c < b.size(); ++c)
        for (std::size_t start = 0; start + frame <= b[c].size(); start += frame / 2)
        {
            for (std::size_t i = 0; i < frame; ++i)
            {
                const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / frame);
                x[i] = w * static_cast<double>(a[c][start + i]);
                y[i] = w * static_cast<double>(b[c][start + i]);
            }
            SignalMeasure::fft(x);
            SignalMeasure::fft(y);
            for (std::size_t k = 0; k <= frame / 2; ++k)
            {
                const double d = std::abs(x[k]) - std::abs(y[k]);
                difference += d * d;
                reference += std::norm(y[k]);
            }
        }
    return decibels(difference, reference);
}
} // namespace

TEST(EngineVectorLibrary, RendersMatchThePortableSet)
{
    const auto inputs = signals();
    vezVecLibDispatcher(-1);
    ASSERT_EQ(vezVecLibGetCPUType(), 10);
    const auto fast = renderAll(inputs);
    vezVecLibDispatcher(0);
    ASSERT_EQ(vezVecLibGetCPUType(), 0);
    const auto portable = renderAll(inputs);
    ASSERT_EQ(fast.size(), portable.size());

    std::size_t index = 0;
    for (const Signal& signal : inputs)
        for (const auto& s : k_settings)
        {
            const Channels& a = fast[index];
            const Channels& b = portable[index];
            ++index;
            char where[160];
            std::snprintf(where, sizeof(where), "%-18s x%-4g %+3g st formant %-3g core %d", signal.label, s.stretch,
                          s.semitones, s.formant, s.engineVersion);
            ASSERT_EQ(a.size(), b.size()) << where;
            for (std::size_t c = 0; c < a.size(); ++c)
                ASSERT_EQ(a[c].size(), b[c].size()) << where;
            const double waveform = waveformDifferenceDb(a, b);
            const double spectrogram = spectrogramDifferenceDb(a, b);
            std::printf("%s  difference %7.1f dB  spectrogram %7.1f dB\n", where, waveform, spectrogram);
            EXPECT_LT(spectrogram, k_spectrogramLimitDb) << where;
            if (signal.programmeLike)
            {
                EXPECT_LT(waveform, k_waveformLimitDb) << where;
            }
        }
}
