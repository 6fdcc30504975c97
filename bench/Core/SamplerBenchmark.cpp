// A sampler playing 1, 4 or 14 looping voices, each stretched from 100 to 120 BPM and shifted
// from C to D major, rendered in 512-frame blocks at 48 kHz. "x_realtime" is audio seconds
// rendered per second of wall time; "realtime_fraction" is its inverse, the share of one core's
// real time the block costs.
#include "Core/Sample/TestSamples.h"
#include "Core/Sample/VoiceTestSupport.h"
#include "Core/Sampler/SampleBankManager.h"
#include "Core/Sampler/Sampler.h"
#include "Core/Util/RealtimeWorkerPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
using namespace Verod::Test;

constexpr double k_rate = 48000.0;
constexpr int k_block = 512;
const int k_whiteKeys[] = { 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71 };

// A sampler prepared at 48 kHz with a bank of fourteen C major sines at 100 BPM, its first
// numVoices white keys assigned and their voices built.
struct PreparedSampler
{
    explicit PreparedSampler(int numVoices)
        : files({}, stretchedBank(), sineWav(220.0, k_rate, 4 * 48000))
    {
        sampler.prepareActiveSamples(2, k_rate);
        manager.registerListener(&sampler);
        manager.setActiveSampleBank(manager.loadFile(files.path()));
        for (int voice = 0; voice < numVoices; ++voice)
            sampler.assignSample(k_whiteKeys[voice], voice + 1, {});
        // No message loop here: wait for the worker by polling the voices.
        for (int voice = 0; voice < numVoices; ++voice)
            while (sampler.getAssignedSample(k_whiteKeys[voice]) == nullptr)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PreparedSampler() { manager.unregisterListener(&sampler); }

    static BankDescription stretchedBank()
    {
        auto description = makeBankDescription(14);
        for (auto& sample : description.Samples)
            sample.Extra = { { "key", "{root: C, scale: major}" }, { "bpm", "100" } };
        return description;
    }

    TestSampleFiles files;
    Verod::Core::Sampler::SampleBankManager manager;
    Verod::Core::Sampler::Sampler sampler;
};

void samplerVoices(benchmark::State& state)
{
    const int numVoices = static_cast<int>(state.range(0));
    PreparedSampler prepared(numVoices);
    auto& sampler = prepared.sampler;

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
}

// The 64-frame block that starts a note, a fresh one or a retrigger of a sounding key (which also
// renders the old sound's 10 ms tail), against the blocks that follow it.
void samplerNoteStartBlock(benchmark::State& state)
{
    const bool retrigger = state.range(0) != 0;
    constexpr int block = 64;
    PreparedSampler prepared(1);
    auto& sampler = prepared.sampler;

    const auto context = playbackContext(k_rate, 120.0, Verod::Core::Music::NoteName::D);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer noteOn;
    noteOn.addEvent(juce::MidiMessage::noteOn(1, k_whiteKeys[0], 1.0f), 0);
    juce::MidiBuffer noteOff;
    noteOff.addEvent(juce::MidiMessage::noteOff(1, k_whiteKeys[0]), 0);
    const juce::MidiBuffer none;
    double startBlocks = 0.0, laterBlocks = 0.0;
    long laterCount = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // A sounding key a second into its note, or one that has stopped.
        if (retrigger)
            sampler.renderNextBlock(buffer, noteOn, 0, block, context);
        for (int i = 0; i < 750; ++i)
            sampler.renderNextBlock(buffer, i == 0 && !retrigger ? noteOff : none, 0, block, context);
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        buffer.clear();
        sampler.renderNextBlock(buffer, noteOn, 0, block, context);
        startBlocks += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.PauseTiming();
        for (int i = 0; i < 40; ++i)
        {
            const auto at = std::chrono::steady_clock::now();
            sampler.renderNextBlock(buffer, none, 0, block, context);
            laterBlocks += std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count();
            ++laterCount;
        }
        sampler.renderNextBlock(buffer, noteOff, 0, block, context);
        state.ResumeTiming();
    }
    state.counters["start_block_us"] = startBlocks / static_cast<double>(state.iterations()) * 1e6;
    state.counters["later_block_us"] = laterBlocks / static_cast<double>(std::max(laterCount, 1L)) * 1e6;
}

void noJob(void*, int) {}

// What the audio thread pays to hand a batch to three render workers that sleep between blocks
// (they spin 200 us after a batch, then sleep): the futex wake, then the batch of four jobs that
// do nothing. One batch each block, blocks 1.33 ms apart (64 frames at 48 kHz). The counters
// give the median, p99 and worst cost in microseconds.
void workerPoolBatchAfterSleep(benchmark::State& state)
{
    Verod::Core::Util::RealtimeWorkerPool pool;
    pool.start(3);
    const auto period = std::chrono::microseconds(1333);
    std::vector<double> costs;
    costs.reserve(static_cast<size_t>(state.max_iterations));
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        next += period;
        std::this_thread::sleep_until(next);
        const auto started = std::chrono::steady_clock::now();
        pool.run(4, &noJob, nullptr);
        const double cost = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        costs.push_back(cost * 1e6);
        state.SetIterationTime(cost);
    }
    std::sort(costs.begin(), costs.end());
    const auto at = [&](double share) { return costs[static_cast<size_t>(share * static_cast<double>(costs.size() - 1))]; };
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["worst_us"] = costs.back();
}

BENCHMARK(workerPoolBatchAfterSleep)->UseManualTime()->Iterations(6000)->Unit(benchmark::kMicrosecond);
BENCHMARK(samplerNoteStartBlock)->ArgName("retrigger")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(samplerVoices)->Arg(1)->Arg(4)->Arg(14)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
} // namespace

BENCHMARK_MAIN();
