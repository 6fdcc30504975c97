// A scripted performance through the whole instrument at 48 kHz, 128 and 64 frames per block:
// single notes, chords and held notes on the fourteen keys, the five phrases with LFO curves on
// every target, macro moves and a state load every ten seconds, every effect switched on. Prints
// each block's cost in this thread's CPU time (CLOCK_THREAD_CPUTIME_ID): the average, the worst
// block against its budget and how many blocks went over.
//
// On a shared machine a block now and then loses its core for many milliseconds, which lands
// in its thread CPU time as well. The performance is therefore replayed RUNS times from the
// same state and seed, and each block counts with the least it cost in any run: what a block
// really costs shows in every run, a stolen slice in one. The worst blocks are listed with what
// happened in them, and the audio thread's page faults per run are counted.
//
//   performance_bench [SECONDS] [RUNS]   (30 s of audio per block size, 3 runs by default)

#include "Core/Phrase/Phrase.h"
#include "Plugin/Constants.h"
#include "Plugin/PluginProcessor.h"
#include "Support/FixtureBank.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace
{
constexpr double k_rate = 48000.0;
constexpr int k_keys = 14;
constexpr int k_phraseNotes[] = { 61, 63, 66, 68, 70 };

using Processor = Verod::Plugin::PluginAudioProcessor;

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool keysPrepared(Processor& processor)
{
    for (size_t key = 0; key < static_cast<size_t>(k_keys); ++key)
    {
        auto* voice = processor.getSampler().getAssignedSample(processor.getMidiNoteFromSampleKeyIndex(key));
        if (voice == nullptr || !voice->isPrepared())
            return false;
    }
    return true;
}

void waitForKeys(Processor& processor)
{
    for (int attempt = 0; attempt < 6000 && !keysPrepared(processor); ++attempt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}

// Curves on every target of every phrase, so the phrases write effect mixes and the filters.
void giveThePhrasesLfos(Processor& processor)
{
    using Verod::Core::Phrase::Phrase;
    namespace C = Verod::Plugin::Constants;
    const juce::Identifier targets[] = { C::DELAY_LFO_ID, C::PITCH_LFO_ID, C::MOD_LFO_ID, C::VOL_LFO_ID,
                                         C::REVERB_LFO_ID, C::HICUT_LFO_ID, C::LOCUT_LFO_ID };
    for (int phrase = 0; phrase < 5; ++phrase)
        for (const auto& target : targets)
        {
            std::array<Phrase::LfoPosInfo, Phrase::k_numLfoNodes> nodes {};
            nodes[0] = { true, 0.0f, 0.2f, 0.5f };
            nodes[1] = { true, 0.5f, 0.9f, 0.3f };
            nodes[2] = { true, 1.0f, 0.4f, 0.7f };
            processor.getPhrasePlayer().getPhrase(phrase).setLfoNodeInfo(target, nodes);
        }
}

long threadPageFaults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// What the script did in a block, as flags, for the list of worst blocks.
enum Happening : unsigned
{
    NoteOn = 1,
    Chord = 2,
    PhraseOn = 4,
    Macro = 8,
    NoteOff = 16,
    StateLoad = 32,
};

std::string describe(unsigned happened)
{
    std::string text;
    auto add = [&](unsigned flag, const char* name) {
        if ((happened & flag) != 0)
            text += text.empty() ? name : std::string(", ") + name;
    };
    add(NoteOn, "note on");
    add(Chord, "chord");
    add(PhraseOn, "phrase on");
    add(Macro, "macro move");
    add(NoteOff, "note off");
    add(StateLoad, "after a state load");
    return text.empty() ? "-" : text;
}

struct Run
{
    std::vector<double> costs;
    std::vector<long> faults;
    std::vector<unsigned> happened;
};

Run perform(Processor& processor, int blockSize, double seconds, const juce::MemoryBlock& state)
{
    // Every run starts from the same state, so the runs replay the same blocks.
    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    processor.prepareToPlay(k_rate, blockSize);
    waitForKeys(processor);
    std::mt19937 random(1234);
    auto key = [&] { return processor.getMidiNoteFromSampleKeyIndex(random() % k_keys); };
    std::vector<std::pair<long, int>> pendingOffs; // (block, note)

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    const long blocks = static_cast<long>(seconds * k_rate / blockSize);
    const long eventEvery = static_cast<long>(0.2 * k_rate / blockSize);
    const long stateEvery = static_cast<long>(10.0 * k_rate / blockSize);
    Run run;
    run.costs.reserve(static_cast<size_t>(blocks));
    run.faults.reserve(static_cast<size_t>(blocks));
    run.happened.reserve(static_cast<size_t>(blocks));
    for (long block = 0; block < blocks; ++block)
    {
        unsigned happened = 0;
        midi.clear();
        if (block % eventEvery == 0)
        {
            const int offset = static_cast<int>(random() % static_cast<unsigned>(blockSize));
            auto play = [&](int note, double length) {
                midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.9f), offset);
                pendingOffs.emplace_back(block + static_cast<long>(length * k_rate / blockSize), note);
            };
            switch (random() % 6)
            {
            case 0:
            case 1:
                play(key(), 0.1 + 0.1 * (random() % 8));
                happened |= NoteOn;
                break;
            case 2:
                for (int voice = 0; voice < 3; ++voice)
                    play(key(), 0.8);
                happened |= Chord;
                break;
            case 3:
                play(key(), 3.0);
                happened |= NoteOn;
                break;
            case 4:
                play(k_phraseNotes[random() % 5], 1.5);
                happened |= PhraseOn;
                break;
            default:
                processor.getParameterManager().setValue("macro_" + juce::String(static_cast<int>(random() % 4)),
                                                         static_cast<float>(random() % 101), true);
                happened |= Macro;
                break;
            }
        }
        for (auto it = pendingOffs.begin(); it != pendingOffs.end();)
        {
            if (it->first <= block)
            {
                midi.addEvent(juce::MidiMessage::noteOff(1, it->second), 0);
                it = pendingOffs.erase(it);
                happened |= NoteOff;
            }
            else
                ++it;
        }
        if (block > 0 && block % stateEvery == 0)
        {
            // The host restores a state between two blocks; the blocks after it pay for it.
            processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
            happened |= StateLoad;
        }

        buffer.setSize(2, blockSize, false, false, true);
        const long faultsBefore = threadPageFaults();
        const double start = threadCpuSeconds();
        processor.processBlock(buffer, midi);
        run.costs.push_back(threadCpuSeconds() - start);
        run.faults.push_back(threadPageFaults() - faultsBefore);
        run.happened.push_back(happened);
        if (block % 64 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
    }
    // Notes still held end here, so the next run starts with every voice silent.
    midi.clear();
    for (const auto& [block, note] : pendingOffs)
        midi.addEvent(juce::MidiMessage::noteOff(1, note), 0);
    buffer.setSize(2, blockSize, false, false, true);
    processor.processBlock(buffer, midi);
    return run;
}

void report(int blockSize, const std::vector<Run>& runs)
{
    const double budget = blockSize / k_rate;
    const size_t blocks = runs.front().costs.size();
    std::vector<double> least(blocks, 1e9);
    std::vector<long> fewestFaults(blocks, 0);
    double total = 0.0;
    double worstSingle = 0.0;
    for (size_t block = 0; block < blocks; ++block)
    {
        fewestFaults[block] = runs.front().faults[block];
        for (const auto& run : runs)
        {
            least[block] = std::min(least[block], run.costs[block]);
            fewestFaults[block] = std::min(fewestFaults[block], run.faults[block]);
            worstSingle = std::max(worstSingle, run.costs[block]);
        }
        total += least[block];
    }
    long overBudget = 0;
    for (const double cost : least)
        overBudget += cost > budget ? 1 : 0;
    std::printf("%4d frames: average %5.1f %% of the budget, worst block %6.1f %% (%.3f ms), %ld of %zu blocks over "
                "budget (each block's least over %zu runs; worst single measurement %.1f %%)\n",
                blockSize, total / static_cast<double>(blocks) / budget * 100.0,
                *std::max_element(least.begin(), least.end()) / budget * 100.0,
                *std::max_element(least.begin(), least.end()) * 1000.0, overBudget, blocks, runs.size(),
                worstSingle / budget * 100.0);
    std::printf("             audio thread page faults per run:");
    for (const auto& run : runs)
    {
        long faults = 0;
        for (const long count : run.faults)
            faults += count;
        std::printf(" %ld", faults);
    }
    std::printf("\n");

    std::vector<size_t> order(blocks);
    for (size_t block = 0; block < blocks; ++block)
        order[block] = block;
    const size_t shown = std::min<size_t>(8, blocks);
    std::partial_sort(order.begin(), order.begin() + static_cast<long>(shown), order.end(),
                      [&](size_t a, size_t b) { return least[a] > least[b]; });
    for (size_t i = 0; i < shown; ++i)
    {
        const size_t block = order[i];
        std::printf("             block %6zu at %7.3f s: %6.1f %%, %ld page faults, %s\n", block,
                    static_cast<double>(block) * blockSize / k_rate, least[block] / budget * 100.0,
                    fewestFaults[block], describe(runs.front().happened[block]).c_str());
    }
}
} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    const int numRuns = argc > 2 ? std::atoi(argv[2]) : 3;
    if (!(seconds > 0.0) || numRuns < 1 || argc > 3)
    {
        std::fprintf(stderr, "usage: performance_bench [SECONDS] [RUNS]\n");
        return 1;
    }
    const auto home = juce::File::createTempFile("performance-bench");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const auto kits = Processor::getDataDirectory().getChildFile("Content").getChildFile("Kits");
        kits.createDirectory();
        auto description = Verod::Test::makeBankDescription(k_keys);
        for (auto& sample : description.Samples)
            sample.Extra = { { "key", "{root: C, scale: major}" }, { "bpm", "100" }, { "percussive", "false" } };
        Verod::Test::WavDescription wav;
        wav.NumChannels = 2;
        wav.NumFrames = static_cast<int>(2.4 * k_rate);
        wav.SampleRate = k_rate;
        Verod::Test::FixtureBank::fromDescription(description, wav).writeTo(kits.getChildFile("Bench.sbe"));

        auto processor = std::make_unique<Processor>();
        processor->prepareToPlay(k_rate, 512);
        waitForKeys(*processor);
        processor->setSamplerKey(Verod::Core::Music::Key(Verod::Core::Music::NoteName::D, Verod::Core::Music::MajorScale));
        for (const auto* power : { "Delay_power", "Reverb_power", "Modulation_power" })
            if (processor->getParameterManager().getParam(power) != nullptr)
                processor->getParameterManager().setValue(power, 1.0f, true);
        giveThePhrasesLfos(*processor);
        juce::MemoryBlock state;
        processor->getStateInformation(state);

        std::printf("48 kHz, %.0f s of scripted performance per block size, thread CPU time per block\n", seconds);
        for (const int blockSize : { 128, 64 })
        {
            std::vector<Run> runs;
            for (int run = 0; run < numRuns; ++run)
                runs.push_back(perform(*processor, blockSize, seconds, state));
            report(blockSize, runs);
            std::fflush(stdout);
        }
        processor.reset();
    }
    home.deleteRecursively();
    return 0;
}
