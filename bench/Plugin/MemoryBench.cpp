// Memory of the whole instrument, 48 kHz / 512, fourteen stereo samples of 2.4 s (or the bank
// given as the first argument, with sixteen samples like the demo bank). Prints the heap that one prepared voice and fourteen hold, then
// the resident size, the proportional share (Pss: a page shared with other processes counted in
// part) and the anonymous memory after each of 20 processor rebuilds, 20 state loads and 20 rounds
// of fourteen sample assignments: after the first round the figures should stay flat. Also prints the
// page faults the processing thread takes over the first notes of every key after prepare: memory
// the audio thread writes should all be populated before, so the figure should be near 0.
// Last, the heap of one stereo engine at 48 kHz for each floor a key's engine is built with.
//
//   memory_bench [BANK.sbe]

#include "Core/Sample/EngineCapacity.h"
#include "Engine/Interface/CVorarorarProV3DirectIf.h"
#include "Engine/Memory/vezAllocator.h"
#include "Plugin/PluginProcessor.h"
#include "Support/FixtureBank.h"

#include <juce_events/juce_events.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace
{
constexpr double k_rate = 48000.0;
constexpr int k_block = 512;
constexpr int k_keys = 14;
constexpr int k_rounds = 20;
// Samples in the bank (the demo bank and the generated one hold sixteen).
constexpr int k_samples = k_keys + 2;

double residentMegabytes()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct OwnMemory
{
    double pss = 0.0;
    double anonymous = 0.0;
};

// This process's proportional share and anonymous memory, in MB.
OwnMemory ownMegabytes()
{
    OwnMemory memory;
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string field;
    double kilobytes = 0.0;
    std::string unit;
    while (rollup >> field)
    {
        if (field == "Pss:" && rollup >> kilobytes >> unit)
            memory.pss = kilobytes / 1024.0;
        else if (field == "Anonymous:" && rollup >> kilobytes >> unit)
            memory.anonymous = kilobytes / 1024.0;
    }
    return memory;
}

// Bytes handed out by malloc (arenas and its own mappings) plus the engine's own mappings.
double heapMegabytes()
{
    const auto info = mallinfo2();
    const double bytes = static_cast<double>(info.uordblks + info.hblkhd) + static_cast<double>(vezAllocator::mappedBytes());
    return bytes / (1024.0 * 1024.0);
}

using Processor = Verod::Plugin::PluginAudioProcessor;

bool waitFor(const std::function<bool()>& done)
{
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        if (done())
        {
            // Let the worker finish freeing what the last binding replaced.
            juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
            return true;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    return false;
}

bool keysPrepared(Processor& processor, int count)
{
    for (size_t key = 0; key < static_cast<size_t>(count); ++key)
    {
        auto* voice = processor.getSampler().getAssignedSample(processor.getMidiNoteFromSampleKeyIndex(key));
        if (voice == nullptr || !voice->isPrepared())
            return false;
    }
    return true;
}

std::unique_ptr<Processor> makeProcessor()
{
    auto processor = std::make_unique<Processor>();
    processor->prepareToPlay(k_rate, k_block);
    if (!waitFor([&] { return keysPrepared(*processor, k_keys); }))
    {
        std::fprintf(stderr, "the keys were not bound\n");
        std::exit(1);
    }
    return processor;
}

void assign(Processor& processor, int keys, int firstSample)
{
    for (int key = 0; key < keys; ++key)
    {
        // Samples are numbered from 1; key k plays sample k + 1 until told otherwise.
        const int id = 1 + (firstSample + key) % k_samples;
        processor.assignSample(processor.getMidiNoteFromSampleKeyIndex(static_cast<size_t>(key)), id,
                               [key, id](bool ok) { if (!ok) std::fprintf(stderr, "key %d sample %d failed\n", key, id); });
    }
    // A voice is swapped in by the audio thread: keep blocks coming while the worker builds.
    juce::AudioBuffer<float> buffer(2, k_block);
    juce::MidiBuffer midi;
    if (!waitFor([&] {
            processor.processBlock(buffer, midi);
            return keysPrepared(processor, keys);
        }))
        std::fprintf(stderr, "assignments did not complete\n");
}

long threadMinorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Every key once, one after the other, a second each, on this thread; returns its minor faults.
long faultsOverFirstNotes(Processor& processor)
{
    juce::AudioBuffer<float> buffer(2, k_block);
    juce::MidiBuffer midi;
    const int blocksPerNote = static_cast<int>(k_rate) / k_block;
    long faults = 0;
    for (size_t key = 0; key < static_cast<size_t>(k_keys); ++key)
    {
        const int note = processor.getMidiNoteFromSampleKeyIndex(key);
        for (int block = 0; block < blocksPerNote; ++block)
        {
            midi.clear();
            if (block == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
            else if (block == blocksPerNote - 1)
                midi.addEvent(juce::MidiMessage::noteOff(1, note), 0);
            buffer.clear();
            const long before = threadMinorFaults();
            processor.processBlock(buffer, midi);
            faults += threadMinorFaults() - before;
        }
    }
    return faults;
}

void printRow(const char* label, int round, double start)
{
    const double now = residentMegabytes();
    const auto own = ownMegabytes();
    std::printf("%-22s %3d  resident %8.1f MB  (%+7.1f)  Pss %8.1f MB  anonymous %8.1f MB  heap %8.1f MB  kept for reuse %6.1f MB\n",
                label, round, now, now - start, own.pss, own.anonymous, heapMegabytes(),
                static_cast<double>(vezAllocator::keptBytes()) / (1024.0 * 1024.0));
}

// Once the instrument is gone: the engines' freed mappings are given back after each.
void printEngineSizes()
{
    std::printf("\none engine, 48 kHz stereo:\n");
    for (const float floor : Verod::Core::Sample::EngineCapacity::k_floors)
    {
        const double before = heapMegabytes();
        CVorarorarProV3DirectIf* engine = nullptr;
        if (CVorarorarProV3DirectIf::CreateInstance(engine, 2, static_cast<float>(k_rate), 0, floor) != 0)
        {
            std::fprintf(stderr, "no engine at floor %.2f\n", static_cast<double>(floor));
            continue;
        }
        std::printf("floor %.2f  heap %6.2f MB  largest input request %6d frames\n", static_cast<double>(floor),
                    heapMegabytes() - before, engine->GetMaxFramesNeeded());
        CVorarorarProV3DirectIf::DestroyInstance(engine);
        vezAllocator::releaseKeptMappings();
    }
}
} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const auto home = juce::File::createTempFile("memory-bench");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const auto kits = Processor::getDataDirectory().getChildFile("Content").getChildFile("Kits");
        kits.createDirectory();
        if (argc > 1)
        {
            if (!juce::File(argv[1]).copyFileTo(kits.getChildFile("Bench.sbe")))
            {
                std::fprintf(stderr, "cannot read the bank %s\n", argv[1]);
                return 1;
            }
        }
        else
        {
            auto description = Verod::Test::makeBankDescription(k_samples);
            Verod::Test::WavDescription wav;
            wav.NumChannels = 2;
            wav.NumFrames = static_cast<int>(2.4 * k_rate);
            wav.SampleRate = k_rate;
            Verod::Test::FixtureBank::fromDescription(description, wav).writeTo(kits.getChildFile("Bench.sbe"));
        }

        std::printf("48 kHz / %d, %d keys\n", k_block, k_keys);
        // The voices are built once the rate is known.
        auto processor = std::make_unique<Processor>();
        const double unprepared = heapMegabytes();
        processor->prepareToPlay(k_rate, k_block);
        if (!waitFor([&] { return keysPrepared(*processor, k_keys); }))
        {
            std::fprintf(stderr, "the keys were not bound\n");
            return 1;
        }
        const double prepared = heapMegabytes();
        std::printf("heap held by 1 prepared voice (average of %d) %7.1f MB\n", k_keys, (prepared - unprepared) / k_keys);
        std::printf("heap held by %d prepared voices             %7.1f MB\n", k_keys, prepared - unprepared);
        std::printf("of which engine blocks mapped on their own   %7.1f MB\n",
                    static_cast<double>(vezAllocator::mappedBytes()) / (1024.0 * 1024.0));
        std::printf("page faults over the first notes of %d keys %7ld\n\n", k_keys, faultsOverFirstNotes(*processor));

        const double start = residentMegabytes();
        printRow("start", 0, start);
        for (int round = 1; round <= k_rounds; ++round)
        {
            processor.reset();
            processor = makeProcessor();
            printRow("processor rebuilt", round, start);
        }

        juce::MemoryBlock state;
        processor->getStateInformation(state);
        for (int round = 1; round <= k_rounds; ++round)
        {
            processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            waitFor([&] { return keysPrepared(*processor, k_keys); });
            printRow("state loaded", round, start);
        }

        for (int round = 1; round <= k_rounds; ++round)
        {
            assign(*processor, k_keys, round);
            printRow("14 keys assigned", round, start);
        }
        processor.reset();
        printEngineSizes();
    }
    home.deleteRecursively();
    return status;
}
