// The whole audio block at 48 kHz / 512: voices stretched (100 BPM samples at 120 BPM) and
// shifted (C major samples played in D major), every effect slot switched on, macros at 0 or
// 100. Reports the block's cost as a fraction of real time and the worst block's share of its
// 10.7 ms budget, in wall-clock and in thread CPU time.
//
// A host plays every block once, so the worst blocks are counted in one pass from the notes'
// start, each block once, in thread CPU time: "worst_block_single_pass_pct" over the 100 blocks
// after the attacks and the engines' priming, "worst_start_block_pct" over the block that starts
// the notes and the 50 after it. On a busy machine they also show when the machine took the core
// away; compare them with the load average.

#include "Plugin/PluginProcessor.h"
#include "Support/FixtureBank.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace
{
constexpr double k_rate = 48000.0;
constexpr int k_block = 512;

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

class Instrument
{
public:
    Instrument()
    {
        // The processor's folders live below HOME/.config: keep them out of the real home.
        setenv("HOME", m_home.folder().getFullPathName().toRawUTF8(), 1);
        juce::MessageManager::getInstance();

        auto spec = Verod::Test::makeBankDescription(14);
        for (auto& sample : spec.Samples)
            sample.Extra = { { "key", "{root: C, scale: major}" }, { "bpm", "100" }, { "percussive", "false" } };
        Verod::Test::WavDescription wav;
        wav.NumChannels = 2;
        wav.NumFrames = static_cast<int>(2.4 * k_rate);
        wav.SampleRate = k_rate;
        // A buzzy tone with a moving level, so the engine has transients and harmonics to follow.
        wav.Value = [](int channel, int frame)
        {
            const double t = frame / k_rate;
            double value = 0.0;
            for (int k = 1; k <= 12; ++k)
                value += std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * (1.0 + 0.002 * channel) * k * t) / k;
            return static_cast<float>(0.2 * value * (0.6 + 0.4 * std::sin(2.0 * juce::MathConstants<double>::pi * 2.5 * t)));
        };
        const auto kits = Verod::Plugin::PluginAudioProcessor::getDataDirectory().getChildFile("Content").getChildFile("Kits");
        kits.createDirectory();
        Verod::Test::FixtureBank::fromDescription(spec, wav).writeTo(kits.getChildFile("Bench.sbe"));

        processor = std::make_unique<Verod::Plugin::PluginAudioProcessor>();
        processor->prepareToPlay(k_rate, k_block);
        processor->setSamplerKey(Verod::Core::Music::Key(Verod::Core::Music::NoteName::D, Verod::Core::Music::MajorScale));
        for (const auto* power : { "Delay_power", "Reverb_power", "Modulation_power" })
            if (processor->getParameterManager().getParam(power) != nullptr)
                processor->getParameterManager().setValue(power, 1.0f, true);
        // Voices loop, so every measured block has all of them sounding.
        for (int key = 0; key < 14; ++key)
            processor->getParameterManager().setValue("directionLoopSample_" + juce::String(key), 1.0f, true);
        settle();
    }

    // Lets the message thread bind the keys, as after a preparation or a state load.
    bool settle()
    {
        for (int attempt = 0; attempt < 6000 && !keysBound(); ++attempt)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        return keysBound();
    }

    bool keysBound()
    {
        for (size_t key = 0; key < 14; ++key)
        {
            auto* voice = processor->getSampler().getAssignedSample(processor->getMidiNoteFromSampleKeyIndex(key));
            if (voice == nullptr || !voice->isPrepared())
                return false;
        }
        return true;
    }

    // Returns the thread CPU time of the costliest block from the one that starts the notes on.
    double play(int voices, float macros)
    {
        juce::MidiBuffer midi;
        for (size_t key = 0; key < 14; ++key)
            midi.addEvent(juce::MidiMessage::noteOff(1, processor->getMidiNoteFromSampleKeyIndex(key)), 0);
        for (int i = 0; i < 4; ++i)
            processor->getParameterManager().setValue("macro_" + juce::String(i), macros, true);
        block(midi);
        for (int i = 0; i < 100; ++i)
            block(juce::MidiBuffer());
        for (int key = 0; key < voices; ++key)
            midi.addEvent(juce::MidiMessage::noteOn(1, processor->getMidiNoteFromSampleKeyIndex(static_cast<size_t>(key)), 1.0f), 0);
        double worst = timedBlock(midi);
        // Past the attacks and the engines' priming.
        for (int i = 0; i < 50; ++i)
            worst = std::max(worst, timedBlock(juce::MidiBuffer()));
        return worst;
    }

    double timedBlock(juce::MidiBuffer midi)
    {
        const double start = threadCpuSeconds();
        block(std::move(midi));
        return threadCpuSeconds() - start;
    }

    void block(juce::MidiBuffer midi)
    {
        m_buffer.setSize(2, k_block, false, false, true);
        processor->processBlock(m_buffer, midi);
    }

    std::unique_ptr<Verod::Plugin::PluginAudioProcessor> processor;

private:
    Verod::Test::ScopedTempFolder m_home;
    juce::AudioBuffer<float> m_buffer { 2, k_block };
};

Instrument& instrument()
{
    static Instrument shared;
    return shared;
}

void BM_ProcessBlock(benchmark::State& state)
{
    auto& bench = instrument();
    if (!bench.keysBound())
    {
        state.SkipWithError("keys not bound");
        return;
    }
    bench.play(static_cast<int>(state.range(0)), static_cast<float>(state.range(1)));
    const double budget = k_block / k_rate;
    double worst = 0.0;
    double worstCpu = 0.0;
    juce::MidiBuffer none;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        bench.block(none);
        worstCpu = std::max(worstCpu, threadCpuSeconds() - cpuStart);
        worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["realtime_fraction"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * budget, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["worst_block_pct"] = worst / budget * 100.0;
    // The same in this thread's CPU time: what a busy machine's other processes do not inflate.
    state.counters["worst_block_cpu_pct"] = worstCpu / budget * 100.0;

    // One more pass from the notes' start, every block played once.
    constexpr int k_passBlocks = 100;
    const double worstStart = bench.play(static_cast<int>(state.range(0)), static_cast<float>(state.range(1)));
    double worstPass = 0.0;
    for (int i = 0; i < k_passBlocks; ++i)
        worstPass = std::max(worstPass, bench.timedBlock(none));
    state.counters["worst_block_single_pass_pct"] = worstPass / budget * 100.0;
    state.counters["worst_start_block_pct"] = worstStart / budget * 100.0;
}

// The first block after a host state load: every parameter has changed, so that block replays
// every change and runs every callback. Timed in thread CPU time, one block per state load.
void BM_FirstBlockAfterStateLoad(benchmark::State& state)
{
    auto& bench = instrument();
    // The previous run's state loads may still have keys being bound.
    if (!bench.settle())
    {
        state.SkipWithError("keys not bound");
        return;
    }
    // Two states that differ in every parameter, loaded in turn, so each load changes them all.
    std::array<juce::MemoryBlock, 2> saved;
    bench.processor->getStateInformation(saved[0]);
    for (auto* parameter : bench.processor->getParameters())
        parameter->setValueNotifyingHost(parameter->getValue() < 0.5f ? 1.0f : 0.0f);
    bench.processor->getStateInformation(saved[1]);
    size_t next = 0;
    const juce::MidiBuffer none;
    double total = 0.0;
    double worst = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        next = 1 - next;
        bench.processor->setStateInformation(saved[next].getData(), static_cast<int>(saved[next].getSize()));
        state.ResumeTiming();
        const double cost = bench.timedBlock(none);
        total += cost;
        worst = std::max(worst, cost);
        state.PauseTiming();
        // The blocks the state change's fade and the engines need to settle again.
        for (int i = 0; i < 20; ++i)
            bench.block(none);
        state.ResumeTiming();
    }
    bench.processor->setStateInformation(saved[0].getData(), static_cast<int>(saved[0].getSize()));
    const double budget = k_block / k_rate;
    state.counters["first_block_cpu_pct"] = total / static_cast<double>(state.iterations()) / budget * 100.0;
    state.counters["worst_first_block_cpu_pct"] = worst / budget * 100.0;
}
} // namespace

BENCHMARK(BM_ProcessBlock)
    ->ArgNames({ "voices", "macros" })
    ->ArgsProduct({ { 0, 4, 14 }, { 0, 100 } })
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

BENCHMARK(BM_FirstBlockAfterStateLoad)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
