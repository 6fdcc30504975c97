// The waveform editor's two passes over a sample: onset detection at construction and the
// per-column reduction at every resize, on 60 s of stereo audio at 48 kHz.
#include "UI/Components/SampleDisplayComponent.h"
#include "UI/Components/TransientDetector.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double k_rate = 48000.0;
constexpr int k_frames = 60 * 48000;

juce::AudioBuffer<float> makeSample()
{
    juce::AudioBuffer<float> buffer(2, k_frames);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int i = 0; i < k_frames; ++i)
    {
        // A decaying burst every 0.4 s over a quiet tone.
        const int sinceOnset = i % 19200;
        const float burst = 0.6f * std::exp(-static_cast<float>(sinceOnset) / 800.0f) * noise(random);
        const float tone = 0.1f * std::sin(0.05f * static_cast<float>(i));
        buffer.setSample(0, i, burst + tone);
        buffer.setSample(1, i, burst - tone);
    }
    return buffer;
}

const juce::AudioBuffer<float>& sample()
{
    static const auto buffer = makeSample();
    return buffer;
}

void BM_TransientDetection(benchmark::State& state)
{
    Verod::UI::Components::TransientDetector detector;
    for (auto _ : state)
        benchmark::DoNotOptimize(detector.analyse(sample(), k_rate).size());
    state.counters["transients"] = static_cast<double>(detector.getTransients().size());
    // Seconds of audio analysed per second: the multiple of real time.
    state.counters["x_realtime"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TransientDetection)->Unit(benchmark::kMillisecond);

void BM_WaveformReduction(benchmark::State& state)
{
    std::array<std::vector<juce::Range<float>>, 2> ranges;
    for (auto _ : state)
    {
        Verod::UI::Components::SampleDisplayComponent::reduceToColumns(sample(), static_cast<int>(state.range(0)), ranges);
        benchmark::DoNotOptimize(ranges[0].data());
    }
    state.counters["x_realtime"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WaveformReduction)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);
} // namespace
