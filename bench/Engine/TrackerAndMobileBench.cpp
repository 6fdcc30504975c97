// Speed of the pitch tracker, the windowed-sinc resampler and the mobile core, as a multiple of
// real time at 48 kHz in 512-frame host blocks. The mobile core is measured beside the full
// engine (factory version 0) on the same stereo signal.

#include "Engine/PitchTrack/CPitchTrack.h"
#include "Engine/Resample/ResampleInterface.h"
#include "Engine/Support/SignalMeasure.h"
#include "OfflineStretch.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr double k_rate = 48000.0;
constexpr int k_block = 512;

void reportRealTime(benchmark::State& state, double secondsOfAudioPerIteration)
{
    // Must be called after the timing loop, when the iteration count is final. At 512 frames an
    // iteration stands for about 10.67 ms, so 1000 iterations in 0.1 s would give roughly 107.
    state.counters["x_realtime"] = benchmark::Counter(secondsOfAudioPerIteration * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

void BM_PitchTracker(benchmark::State& state)
{
    CPitchTrack* tracker = nullptr;
    CPitchTrack::CreateInstance(tracker, static_cast<int>(k_rate), 1, static_cast<CPitchTrack::_eModes_>(state.range(0)));
    const auto signal = SignalMeasure::sine(220.0, k_rate, 48000);
    std::vector<float> block(k_block);
    _stPitchTrackResults_ results;
    std::size_t position = 0;
    for (auto _ : state)
    {
        // The 48000 frames hold 93 whole blocks. The next one would end at 48128, so reading
        // restarts at 0 and the last 384 frames go unused.
        if (position + k_block > signal.size())
            position = 0;
        std::copy(signal.begin() + static_cast<std::ptrdiff_t>(position),
                  signal.begin() + static_cast<std::ptrdiff_t>(position + k_block), block.begin());
        tracker->Process(block.data(), k_block, &results);
        benchmark::DoNotOptimize(results);
        position += k_block;
    }
    reportRealTime(state, k_block / k_rate);
    CPitchTrack::DestroyInstance(tracker);
}
BENCHMARK(BM_PitchTracker)->Arg(0)->Arg(1)->ArgName("mode");

void BM_ResampleTo11025(benchmark::State& state)
{
    CResampleBase* converter = nullptr;
    // The quality under test comes from the benchmark argument, and the matching destroy call
    // after the loop releases the converter.
    ResampleCreateInstance(&converter, static_cast<int>(state.range(0)), 16384, 1, CResampleBase::SampleFloat, 1);
    const auto signal = SignalMeasure::sine(440.0, k_rate, k_block);
    std::vector<float> block(k_block);
    for (auto _ : state)
    {
        // The conversion writes over its own input, so the sine is restored each time. Otherwise
        // later iterations would convert data that was already converted. The copy is part of the
        // measured time.
        block = signal;
        benchmark::DoNotOptimize(Resample(converter, block.data(), block.data(), 1, k_block, 48000.0f, 11025.0f));
    }
    reportRealTime(state, k_block / k_rate);
    ResampleDestroyInstance(&converter);
}
BENCHMARK(BM_ResampleTo11025)->Arg(3)->Arg(12)->ArgName("quality");

// Whole offline renders of 4 s of stereo at stretch 1.2 and +2 semitones.
void BM_EngineVersion(benchmark::State& state)
{
    const int frames = static_cast<int>(4.0 * k_rate);
    // Different seeds make the two channels unrelated, unlike a doubled mono signal.
    const std::vector<std::vector<float>> input{SignalMeasure::noise(frames, 3, 0.2f), SignalMeasure::noise(frames, 4, 0.2f)};
    OfflineStretch::Settings settings;
    settings.stretch = 1.2;
    settings.semitones = 2.0;
    settings.engineVersion = static_cast<int>(state.range(0));
    std::vector<std::vector<float>> output;
    std::string error;
    // Each iteration is a complete render, so whatever setup the renderer does per call is
    // included in the figure.
    for (auto _ : state)
        benchmark::DoNotOptimize(OfflineStretch::render(input, static_cast<float>(k_rate), settings, output, error));
    reportRealTime(state, 4.0);
}
// Version 0 is the full engine, with version 2 measured beside it on identical input.
BENCHMARK(BM_EngineVersion)->Arg(0)->Arg(2)->ArgName("version")->Unit(benchmark::kMillisecond);
} // namespace
