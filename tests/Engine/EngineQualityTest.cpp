// Listening-quality figures of the whole engine, measured from outside with the test's own
// analysis (Support/SignalMeasure.h), through the same offline driver the command-line tool uses.

#include "Engine/Core/CVorarorarProCore.h"
#include "Engine/Interface/CVorarorarProV3Direct.h"
#include "Engine/Support/SignalMeasure.h"
#include "OfflineStretch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <cstdio>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr double k_rate = 44100.0;

// The Pro core with each way its PSOLA analysis can find marks: the correlation analysis the
// engine uses, the same with the pitch tracker steering it, and marks one tracked period apart.
struct AnalysisKind
{
    const char* name;
    bool engineDefault;
    CVorarorarProCore::AnalysisSettings settings;
};

const AnalysisKind k_analysisKinds[] = {
    {"Correlation", true, {}},
    {"TrackerSteeredCorrelation", false, {512, 1, 1}},
    {"TrackedPeriods", false, {-1, 0, 0}},
};

void PrintTo(const AnalysisKind& kind, std::ostream* out)
{
    *out << kind.name;
}

class EngineQuality : public ::testing::TestWithParam<AnalysisKind>
{
protected:
    std::vector<std::vector<float>> render(const std::vector<std::vector<float>>& input, double stretch,
                                           double semitones = 0.0)
    {
        std::vector<std::vector<float>> output;
        std::string error;
        OfflineStretch::Settings settings;
        settings.stretch = stretch;
        settings.semitones = semitones;
        if (GetParam().engineDefault)
        {
            EXPECT_EQ(OfflineStretch::render(input, static_cast<float>(k_rate), settings, output, error), 0) << error;
            return output;
        }
        const int channels = static_cast<int>(input.size());
        CVorarorarProV3DirectIf* engine = new CVorarorarProV3Direct(
            std::make_unique<CVorarorarProCore>(channels, static_cast<float>(k_rate), 0.05f, GetParam().settings),
            channels);
        EXPECT_EQ(engine->Init(), 0);
        EXPECT_EQ(OfflineStretch::render(*engine, input, settings, output, error), 0) << error;
        CVorarorarProV3DirectIf::DestroyInstance(engine);
        return output;
    }
};
} // namespace

INSTANTIATE_TEST_SUITE_P(Analyses, EngineQuality, ::testing::ValuesIn(k_analysisKinds),
                         [](const ::testing::TestParamInfo<AnalysisKind>& kind) { return std::string(kind.param.name); });

TEST_P(EngineQuality, UnityFactorsReproduceTheInput)
{
    const auto left = SignalMeasure::noise(4 * 44100, 1);
    auto right = SignalMeasure::sine(330.0, k_rate, 4 * 44100, 0.3f);
    const auto output = render({left, right}, 1.0);
    ASSERT_EQ(output[0].size(), left.size());
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto& in = channel == 0 ? left : right;
        double error = 0.0;
        for (std::size_t i = 0; i < in.size(); ++i)
        {
            const double d = output[static_cast<std::size_t>(channel)][i] - in[i];
            error += d * d;
        }
        EXPECT_LT(SignalMeasure::decibels(error / SignalMeasure::energy(in.data(), static_cast<int>(in.size()))), -60.0)
            << "channel " << channel;
    }
}

TEST_P(EngineQuality, IdenticalChannelsStayIdentical)
{
    const auto mono = SignalMeasure::noise(2 * 44100, 2);
    for (double stretch : {1.0, 1.7})
    {
        const auto output = render({mono, mono}, stretch, 3.0);
        // The stereo sum/difference transform is undone in single precision: identical within rounding.
        double largest = 0.0;
        for (std::size_t i = 0; i < output[0].size(); ++i)
            largest = std::max(largest, static_cast<double>(std::fabs(output[0][i] - output[1][i])));
        EXPECT_LT(largest, 1e-6) << stretch;
    }
}

TEST_P(EngineQuality, PitchShiftedSinesKeepTheirFrequencyWithinTwoCents)
{
    for (double frequency : {220.0, 440.0, 1000.0})
        for (double semitones : {-12.0, -7.0, -3.5, -1.0, 0.0, 1.0, 4.0, 7.0, 12.0})
        {
            const auto tone = SignalMeasure::sine(frequency, k_rate, 3 * 44100);
            const auto output = render({tone}, 1.0, semitones);
            const int length = 32768;
            const float* middle = output[0].data() + output[0].size() / 2 - length / 2;
            const double expected = frequency * std::pow(2.0, semitones / 12.0);
            EXPECT_LT(std::fabs(SignalMeasure::cents(SignalMeasure::dominantFrequency(middle, length, k_rate), expected)), 2.0)
                << frequency << " Hz shifted " << semitones << " semitones";
        }
}

// Every caller gets the stretch it asked for, not the one the hops can express: over a minute of
// clicks the mean spacing and every single click follow the requested factor.
TEST(EngineTiming, ClicksFollowTheRequestedStretchWithoutDrift)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int seconds = 5; // sanitizer runs are slow; a drift still shows within a few seconds
#else
    const int seconds = 40;
#endif
    const int spacing = 22050;
    std::vector<float> clicks(static_cast<std::size_t>(seconds * 44100), 0.0f);
    for (std::size_t i = spacing / 2; i + 1 < clicks.size(); i += spacing)
    {
        clicks[i] = 0.9f;
        clicks[i + 1] = -0.5f;
    }
    const int count = (static_cast<int>(clicks.size()) - spacing / 2 + spacing - 1) / spacing;
    // Fractions the hops cannot express exactly, the hop-class edges and the plain factors.
    for (double stretch : {0.25, 0.3, 0.5, 0.7, 1.0 / 1.25, 1.0 / 1.2, 0.9, 1.1, 1.2, 1.25, 1.5, 2.0, 2.2, 2.5, 3.0,
                           3.3, 4.0})
    {
        std::vector<std::vector<float>> output;
        std::string error;
        OfflineStretch::Settings settings;
        settings.stretch = stretch;
        ASSERT_EQ(OfflineStretch::render({clicks}, static_cast<float>(k_rate), settings, output, error), 0) << error;
        const double expectedSpacing = spacing * stretch;
        const auto positions = SignalMeasure::clickPositions(output[0], 0.2f, static_cast<int>(expectedSpacing / 2));
        ASSERT_EQ(static_cast<int>(positions.size()), count) << stretch;
        // Least-squares line through the click positions: its slope is the mean spacing.
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        const double n = static_cast<double>(positions.size());
        for (std::size_t i = 0; i < positions.size(); ++i)
        {
            sx += static_cast<double>(i);
            sy += positions[i];
            sxx += static_cast<double>(i) * static_cast<double>(i);
            sxy += static_cast<double>(i) * positions[i];
        }
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        const double spacingError = slope / expectedSpacing - 1.0;
        double worst = 0.0;
        for (std::size_t i = 0; i < positions.size(); ++i)
        {
            const double ideal = (static_cast<double>(spacing / 2) + static_cast<double>(i) * spacing) * stretch;
            worst = std::max(worst, std::fabs(positions[i] - ideal));
        }
        std::printf("stretch %.4f: spacing error %+.4f %%, worst click offset %.2f ms\n", stretch, 100.0 * spacingError,
                    1000.0 * worst / k_rate);
        EXPECT_LT(std::fabs(spacingError), 1e-4) << stretch;
        EXPECT_LT(worst, 0.002 * k_rate) << stretch;
    }
}

// Above a stretch of 6 an analysed frame is heard once and then repeated, so an onset can only
// land with the frame it was analysed in: each one within half an analysis hop times the stretch
// of its place, and on average on it (the repeats are not latency to drop at the start).
TEST(EngineTiming, OnsetsAboveTheToggleKickInKeepTheirPlaceOnAverage)
{
    const double rate = 48000.0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int frames = 72000; // sanitizer runs are slow: three bursts a stretch
#else
    const int frames = 144000;
#endif
    const int spacing = 24000, first = 12000;
    const auto noise = SignalMeasure::noise(frames, 5, 0.5f);
    std::vector<float> bursts(static_cast<std::size_t>(frames), 0.0f);
    for (int i = first; i < frames; ++i)
    {
        const int within = (i - first) % spacing;
        if (within < 9600)
            bursts[static_cast<std::size_t>(i)] = noise[static_cast<std::size_t>(i)] * std::min(1.0f, static_cast<float>(within) / 48.0f);
    }
    const double analysisHop = 4096.0 / 32.0; // the toggle blocks' hop at 48 kHz
    for (double stretch : {6.5, 7.0, 8.0, 9.0, 12.0})
    {
        std::vector<std::vector<float>> output;
        std::string error;
        OfflineStretch::Settings settings;
        settings.stretch = stretch;
        ASSERT_EQ(OfflineStretch::render({bursts}, static_cast<float>(rate), settings, output, error), 0) << error;
        double sum = 0.0;
        int count = 0;
        for (int start = first; start < frames; start += spacing, ++count)
        {
            const double expected = start * stretch;
            const auto onset = SignalMeasure::measureOnset(output[0], rate, expected, static_cast<int>(0.05 * rate),
                                                           static_cast<int>(0.1 * rate), 0.25 / 3.0, 960);
            ASSERT_TRUE(onset.found) << stretch << ", burst at " << start;
            // The onset point is the end of the 1 ms window that first reaches -6 dB.
            const double offset = onset.position - 0.001 * rate - expected;
            EXPECT_LT(std::fabs(offset), stretch * analysisHop / 2.0 + 0.001 * rate) << stretch << ", burst at " << start;
            sum += offset;
        }
        EXPECT_LT(std::fabs(sum / count), 0.003 * rate) << stretch;
    }
}

TEST_P(EngineQuality, BurstOnsetsHaveNoAudiblePreEcho)
{
    const int frames = 12 * 44100;
    const auto noise = SignalMeasure::noise(frames, 7, 0.5f);
    std::vector<float> bursts(static_cast<std::size_t>(frames), 0.0f);
    std::vector<int> onsets;
    for (int onset = 22050; onset + 11025 < frames; onset += 44100)
    {
        onsets.push_back(onset);
        for (int i = 0; i < 11025; ++i) // 1 ms attack, then 249 ms of noise
            bursts[static_cast<std::size_t>(onset + i)] = noise[static_cast<std::size_t>(onset + i)] * static_cast<float>(std::min(1.0, i / 44.1));
    }
    const double stretch = 2.0;
    const auto output = render({bursts}, stretch);
    const auto& out = output[0];
    const int window = static_cast<int>(0.030 * k_rate);
    const int attack = static_cast<int>(0.001 * k_rate * stretch);
    for (int onset : onsets)
    {
        const int expected = static_cast<int>(onset * stretch);
        const double body = SignalMeasure::energy(out.data() + expected + 2000, 8000) / 8000.0;
        // The output onset: where a 1 ms window first reaches a quarter of the burst's power.
        int found = -1;
        for (int i = expected - 8000; i < expected + 8000 && found < 0; ++i)
            if (SignalMeasure::energy(out.data() + i, 44) / 44.0 > 0.25 * body)
                found = i;
        ASSERT_GE(found, 0) << onset;
        const double before = SignalMeasure::energy(out.data() + found - attack - window, window) / window;
        EXPECT_LT(SignalMeasure::decibels(before / body), -30.0) << "burst at " << onset;
    }
}

namespace
{
// A sung-vowel stand-in: harmonics of f0 shaped by two broad formant peaks.
struct Formant
{
    double hz;
    double bandwidth;
};
constexpr Formant k_vowel[] = {{1000.0, 250.0}, {2500.0, 300.0}};

std::vector<float> vowel(double f0, int frames)
{
    std::vector<float> x(static_cast<std::size_t>(frames), 0.0f);
    for (int h = 1; h * f0 < 8000.0; ++h)
    {
        double gain = 0.0;
        for (const auto& formant : k_vowel)
        {
            const double distance = (h * f0 - formant.hz) / (formant.bandwidth / 2.0);
            gain += 1.0 / std::sqrt(1.0 + distance * distance);
        }
        const double phase = 0.7 * h * h; // spread phases: no pulse peaks to clip
        for (int i = 0; i < frames; ++i)
            x[static_cast<std::size_t>(i)] += static_cast<float>(0.05 * gain * std::sin(2.0 * std::numbers::pi * h * f0 * i / k_rate + phase));
    }
    return x;
}

// Frequency of the envelope's peak near `around`: the strongest harmonic within a factor of 1.6
// either way, refined by a parabola through the log amplitudes of it and its neighbours.
double formantPeak(const std::vector<float>& x, double f0, double around)
{
    const int n = 32768;
    const float* middle = x.data() + x.size() / 2 - n / 2;
    auto amplitude = [&](int h) { return std::log(SignalMeasure::windowedMagnitude(middle, n, k_rate, h * f0) + 1e-12); };
    int best = 1;
    for (int h = 2; h * f0 < 8000.0; ++h)
        if (h * f0 > around / 1.6 && h * f0 < around * 1.6 && (best * f0 < around / 1.6 || amplitude(h) > amplitude(best)))
            best = h;
    const double l = amplitude(best - 1), c = amplitude(best), r = amplitude(best + 1);
    return (best + 0.5 * (l - r) / (l - 2.0 * c + r)) * f0;
}
} // namespace

// Formant peaks move by the envelope factor: a factor above 1 reads the envelope from higher
// frequencies and so moves them down by it, below 1 up. A time stretch leaves them where they
// are; a pitch shift carries them along, since the final resampler moves the whole spectrum.
TEST(EngineCharacter, FormantPeaksMoveByTheEnvelopeFactor)
{
    struct Case
    {
        double stretch;
        double semitones;
        double factor;
    };
    const double f0 = 140.0;
    const auto input = vowel(f0, 3 * 44100);
    for (const Case& c : {Case{1.0, 0.0, 1.0}, Case{1.0, 0.0, 0.8}, Case{1.0, 0.0, 1.25}, Case{1.5, 0.0, 1.0},
                          Case{1.5, 0.0, 0.8}, Case{1.0, 5.0, 1.0}, Case{1.0, -5.0, 0.8}})
    {
        std::vector<std::vector<float>> output;
        std::string error;
        const OfflineStretch::Settings settings{c.stretch, c.semitones, c.factor, 0};
        ASSERT_EQ(OfflineStretch::render({input}, static_cast<float>(k_rate), settings, output, error), 0) << error;
        const double pitch = std::pow(2.0, c.semitones / 12.0);
        for (const auto& formant : k_vowel)
        {
            const double before = formantPeak(input, f0, formant.hz);
            const double expected = before * pitch / c.factor;
            const double after = formantPeak(output[0], f0 * pitch, expected);
            EXPECT_NEAR(after / expected, 1.0, 0.06) << "formant at " << formant.hz << " Hz, stretch " << c.stretch
                                                     << ", " << c.semitones << " semitones, factor " << c.factor;
        }
    }
}

namespace
{
// Above this the Pro core's output comes from its PSOLA band wherever that band is stationary.
constexpr double k_psolaBandFrom = 2500.0;

// Everything of x above `cutoff`, by zeroing the lower bins of one transform.
std::vector<double> upperBand(const float* x, int n, double cutoff)
{
    std::vector<std::complex<double>> data(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        data[static_cast<std::size_t>(i)] = x[i];
    SignalMeasure::fft(data);
    for (int k = 0; k < n; ++k)
        if (std::min(k, n - k) * k_rate / n < cutoff)
            data[static_cast<std::size_t>(k)] = 0.0;
    for (auto& value : data)
        value = std::conj(value);
    SignalMeasure::fft(data);
    std::vector<double> y(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        y[static_cast<std::size_t>(i)] = data[static_cast<std::size_t>(i)].real() / n;
    return y;
}

// Mean ratio of peak to RMS over whole periods: high while every period keeps its pulse.
double crestPerPeriod(const std::vector<double>& y, double period)
{
    double sum = 0.0;
    int count = 0;
    const int length = static_cast<int>(std::lround(period));
    for (int start = 1024; start + length < static_cast<int>(y.size()) - 1024; start += length)
    {
        double peak = 0.0, energy = 0.0;
        for (int i = start; i < start + length; ++i)
        {
            peak = std::max(peak, std::fabs(y[static_cast<std::size_t>(i)]));
            energy += y[static_cast<std::size_t>(i)] * y[static_cast<std::size_t>(i)];
        }
        sum += peak / std::sqrt(energy / length + 1e-30);
        ++count;
    }
    return sum / count;
}
} // namespace

// A pulse train keeps one sharp pulse per period above the crossover only where the PSOLA band
// reaches the output: it moves whole periods, while the vocoder alone lets the harmonics' phases
// drift apart and smears the pulses.
TEST(EngineCharacter, ThePsolaBandKeepsThePulseShapeAboveTheCrossover)
{
    const double f0 = 200.0;
    std::vector<float> input(static_cast<std::size_t>(3 * 44100), 0.0f);
    for (int h = 1; h * f0 < 8000.0; ++h)
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] += static_cast<float>(0.02 * std::cos(2.0 * std::numbers::pi * h * f0 * static_cast<double>(i) / k_rate));
    const int n = 16384;
    const double inputCrest = crestPerPeriod(upperBand(input.data() + input.size() / 2 - n / 2, n, k_psolaBandFrom), k_rate / f0);
    struct Case
    {
        double stretch;
        double semitones;
    };
    for (const Case& c : {Case{1.3, 0.0}, Case{1.5, 0.0}, Case{2.0, 0.0}, Case{1.5, 3.0}})
    {
        double crest[2] = {};
        for (int version : {0, 1})
        {
            std::vector<std::vector<float>> output;
            std::string error;
            const OfflineStretch::Settings settings{c.stretch, c.semitones, 1.0, version};
            ASSERT_EQ(OfflineStretch::render({input}, static_cast<float>(k_rate), settings, output, error), 0) << error;
            const auto upper = upperBand(output[0].data() + output[0].size() / 2 - n / 2, n, k_psolaBandFrom);
            crest[version] = crestPerPeriod(upper, k_rate / (f0 * std::pow(2.0, c.semitones / 12.0)));
        }
        EXPECT_NEAR(crest[0] / inputCrest, 1.0, 0.1) << "Pro core, stretch " << c.stretch << ", " << c.semitones;
        EXPECT_LT(crest[1], 0.85 * crest[0]) << "vocoder-only core, stretch " << c.stretch << ", " << c.semitones;
    }
}
