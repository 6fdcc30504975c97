// A sampler playing 1, 4 or 14 looping voices, each stretched from 100 to 120 BPM and shifted
// from C to D major, rendered in 512-frame blocks at 48 kHz. "x_realtime" is audio seconds
// rendered per second of wall time; "realtime_fraction" is its inverse, the share of one core's
// real time the block costs.
#include "Core/Sample/TestSamples.h"
#include "Core/Sample/VoiceTestSupport.h"
#include "Core/Sampler/SampleBankManager.h"
#include "Core/Sampler/Sampler.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace
{
using namespace Verod::Test;

constexpr double k_rate = 48000.0;
constexpr int k_block = 512;
const int k_whiteKeys[] = { 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71 };

void samplerVoices(benchmark::State& state)
{
    const int numVoices = static_cast<int>(state.range(0));
    auto description = makeBankDescription(14);
    for (auto& sample : description.Samples)
        sample.Extra = { { "key", "{root: C, scale: major}" }, { "bpm", "100" } };
    TestSampleFiles files({}, description, sineWav(220.0, k_rate, 4 * 48000));

    Verod::Core::Sampler::SampleBankManager manager;
    Verod::Core::Sampler::Sampler sampler;
    sampler.prepareActiveSamples(2, k_rate);
    manager.registerListener(&sampler);
    manager.setActiveSampleBank(manager.loadFile(files.path()));
    for (int voice = 0; voice < numVoices; ++voice)
        sampler.assignSample(k_whiteKeys[voice], voice + 1, {});
    // No message loop here: wait for the worker by polling the voices.
    for (int voice = 0; voice < numVoices; ++voice)
        while (sampler.getAssignedSample(k_whiteKeys[voice]) == nullptr)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const auto context = playbackContext(k_rate, 120.0, Verod::Core::Music::NoteName::D);
    juce::AudioBuffer<float> buffer(2, k_block);
    juce::MidiBuffer noteOns;
    for (int voice = 0; voice < numVoices; ++voice)
        noteOns.addEvent(juce::MidiMessage::noteOn(1, k_whiteKeys[voice], 1.0f), 0);
    buffer.clear();
    sampler.renderNextBlock(buffer, noteOns, 0, k_block, context);
    const juce::MidiBuffer none;
    for (int warmUp = 0; warmUp < 100; ++warmUp)
        sampler.renderNextBlock(buffer, none, 0, k_block, context);

    for (auto _ : state)
    {
        buffer.clear();
        sampler.renderNextBlock(buffer, none, 0, k_block, context);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * k_block / k_rate;
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["realtime_fraction"]
        = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    manager.unregisterListener(&sampler);
}

BENCHMARK(samplerVoices)->Arg(1)->Arg(4)->Arg(14)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
} // namespace

BENCHMARK_MAIN();
