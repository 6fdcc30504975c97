// A scripted performance through the whole instrument, played the way a host plays it: every
// block size and rate gets a fresh processor, prepared once, and its blocks run once on an audio
// thread of their own, paced in real time. Like a host's, that thread plays from prepareToPlay
// on: silent, unmeasured blocks while the keys are built, then the script. The audio script plays single notes, chords, held
// notes, modifiers and the five phrases with LFO curves on every target; meanwhile the message
// thread works as a user and a host would (macro and knob moves, effect power, reorders, sample
// assignments, octave and key changes, LFO curve and step edits, preset save and load, host
// state loads, bank switches).
//
// Each block is measured in the audio thread's own CPU time (CLOCK_THREAD_CPUTIME_ID) and its
// page faults are counted with getrusage(RUSAGE_THREAD). Printed per configuration: the average,
// p99, p99.9 and worst block as a share of the block's budget, blocks over budget, blocks with
// page faults and the faults themselves, then the costliest blocks with what had just happened.
// No block is measured twice: a block that is slow only the first time counts as slow. The
// costliest blocks carry their CLOCK_MONOTONIC start, to find them in a profile taken with
// perf record -k CLOCK_MONOTONIC (the audio thread is named "audio"). After each configuration
// the machine alone is measured as long, on as many threads, with a fixed load of the average
// block: its windows over budget are what the machine would put over budget without the
// instrument (on a virtual machine, a stolen millisecond counts as the thread's own).
//
//   performance_bench [SECONDS] [--seconds S] [--rates R,R..] [--blocks B,B..]
//   (30 s per configuration; 44100,48000 Hz; 256,128,64 frames by default)

#include "Core/Util/RealtimeWorkerPool.h"
#include "Plugin/Constants.h"
#include "Plugin/PluginProcessor.h"
#include "Plugin/PresetManager.h"
#include "Support/FixtureBank.h"
#include "Support/SettledKeys.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>

namespace
{
constexpr int k_keys = 14;
constexpr std::array<int, 5> k_phraseNotes { 61, 63, 66, 68, 70 };
constexpr std::array<int, 5> k_modifierNotes { 49, 51, 54, 56, 58 };
// The audio script's grid, and how often the message thread acts.
constexpr double k_eventSeconds = 0.2;
constexpr double k_actionSeconds = 1.5;

using Processor = Verod::Plugin::PluginAudioProcessor;

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

long threadPageFaults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

void pump(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

bool waitForKeys(Processor& processor)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + Verod::Test::k_prepareTimeoutMs;
    while (!Verod::Test::keysSettled(processor, k_keys))
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        pump(10);
    }
    pump(50);
    return true;
}

void set(Processor& processor, const juce::String& id, float value)
{
    if (processor.getParameterManager().getParam(id) != nullptr)
        processor.getParameterManager().setValue(id, value, true);
}

// Every phrase plays steps over the keys and moves all seven of its LFO targets.
void setUpPhrases(Processor& processor)
{
    const char* toggles[] = { "delay_", "pitchPhrase_", "filter_", "phrase_volume_", "reverb_", "loCut_", "hiCut_" };
    auto& phrases = processor.getPhraseStateHandler();
    for (int phrase = 0; phrase < 5; ++phrase)
    {
        for (const auto* toggle : toggles)
            set(processor, toggle + juce::String(phrase), 1.0f);
        set(processor, "rateQuant_" + juce::String(phrase), 4.0f);
        for (int step = 0; step < 16; ++step)
            phrases.setKeyStepMidiNote(phrase, step,
                                       processor.getMidiNoteFromSampleKeyIndex(static_cast<size_t>((step * 3 + phrase) % k_keys)));
        for (const char* lfo : { "lfo_delay", "lfo_pitch", "lfo_mod", "lfo_vol", "lfo_reverb", "lfo_hicut", "lfo_locut" })
        {
            phrases.addLfoNode(lfo, phrase, 0.0f, 0.1f);
            phrases.addLfoNode(lfo, phrase, 0.5f, 0.9f);
            phrases.addLfoNode(lfo, phrase, 1.0f, 0.3f);
        }
    }
    pump(100);
}

// What the audio script did in a block, as flags, for the list of costliest blocks.
enum Happening : unsigned
{
    NoteOn = 1,
    Chord = 2,
    HeldNote = 4,
    PhraseOn = 8,
    ModifierOn = 16,
    NoteOff = 32,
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
    add(HeldNote, "held note");
    add(PhraseOn, "phrase on");
    add(ModifierOn, "modifier on");
    add(NoteOff, "note off");
    return text.empty() ? "-" : text;
}

struct Action
{
    const char* name;
    std::function<void(Processor&)> run;
};

// What a user and a host do on the message thread while the instrument plays, in turn.
std::vector<Action> messageThreadActions(const juce::MemoryBlock& state)
{
    using Verod::Core::Music::Key;
    using Verod::Core::Music::NoteName;
    auto lfoEdit = [](Processor& p, float value) {
        auto& phrases = p.getPhraseStateHandler();
        for (int phrase = 0; phrase < 5; ++phrase)
            for (const char* lfo : { "lfo_pitch", "lfo_vol", "lfo_hicut" })
            {
                const auto nodes = phrases.getActiveNodeIds(lfo, phrase);
                if (nodes.size() > 1)
                    phrases.setLfoNodeValues(lfo, phrase, nodes[1], 0.5f, value, 0.3f);
            }
    };
    auto switchBank = [](Processor& p, bool first) {
        auto& banks = p.getSampleBankManager();
        const auto& ids = p.getSampleIds();
        if (ids.size() > 1)
            banks.setActiveSampleBank(first ? ids.front() : ids.back());
    };
    auto loadState = [state](Processor& p) { p.setStateInformation(state.getData(), static_cast<int>(state.getSize())); };
    return {
        { "macro moves", [](Processor& p) { for (int m = 0; m < 4; ++m) set(p, "macro_" + juce::String(m), 20.0f * static_cast<float>(m + 1)); } },
        { "knob moves", [](Processor& p) { set(p, "output_vol", -6.0f); set(p, "dry", 80.0f); set(p, "wet", 60.0f); set(p, "tone", 30.0f); } },
        { "effect power", [](Processor& p) { set(p, "Delay_power", 0.0f); set(p, "Reverb_power", 1.0f); } },
        { "assignment", [](Processor& p) { p.assignSample(p.getMidiNoteFromSampleKeyIndex(0), 5, [](bool) {}); } },
        { "reorder", [](Processor& p) { p.writeDspOrderArray({ "Reverb", "Delay", "Modulation" }); } },
        { "octave up", [](Processor& p) { p.getParameterManager().getAPVTS().state.setProperty(Verod::Plugin::Constants::OCT_OFFSET_ID, 1, nullptr); } },
        { "key change", [](Processor& p) { p.setSamplerKey(Key(NoteName::E, Verod::Core::Music::MinorScale)); } },
        { "LFO curve edit", [lfoEdit](Processor& p) { lfoEdit(p, 0.2f); } },
        { "step edit", [](Processor& p) {
              for (int phrase = 0; phrase < 5; ++phrase)
                  for (int step = 0; step < 16; step += 3)
                      p.getPhraseStateHandler().setKeyStepMidiNote(phrase, step, p.getMidiNoteFromSampleKeyIndex(static_cast<size_t>((step + 5) % k_keys)));
          } },
        { "preset save and load", [](Processor& p) {
              p.savePreset("Played");
              auto* presets = p.getPresetManager();
              presets->loadPreset(presets->createPresetFromFile(presets->getUserPresetFile("Played")));
          } },
        { "effect power", [](Processor& p) { set(p, "Delay_power", 1.0f); set(p, "Modulation_power", 0.0f); } },
        { "host state load", loadState },
        { "reorder", [](Processor& p) { p.writeDspOrderArray({ "Modulation", "Reverb", "Delay" }); } },
        { "octave and key back", [](Processor& p) {
              p.getParameterManager().getAPVTS().state.setProperty(Verod::Plugin::Constants::OCT_OFFSET_ID, 0, nullptr);
              p.setSamplerKey(Key(NoteName::D, Verod::Core::Music::MajorScale));
          } },
        { "bank switch", [switchBank](Processor& p) { switchBank(p, false); } },
        { "LFO curve edit", [lfoEdit](Processor& p) { lfoEdit(p, 0.8f); } },
        { "bank switch back", [switchBank](Processor& p) { switchBank(p, true); } },
        { "assignment", [](Processor& p) { p.assignSample(p.getMidiNoteFromSampleKeyIndex(3), 9, [](bool) {}); } },
        { "effect power and macro", [](Processor& p) { set(p, "Modulation_power", 1.0f); set(p, "macro_2", 90.0f); } },
        { "host state load", loadState },
    };
}

struct BlockRecord
{
    // CLOCK_MONOTONIC when the block started, as perf record -k CLOCK_MONOTONIC stamps samples.
    double startedAt = 0.0;
    double cost = 0.0;
    long faults = 0;
    unsigned happened = 0;
    int lastAction = -1;
    long lastActionBlock = 0;
};

// Plays the audio script on a thread of its own, one block per block period.
class AudioThread
{
public:
    AudioThread(Processor& processor, double rate, int blockSize, long numBlocks)
        : m_processor(processor), m_rate(rate), m_blockSize(blockSize), m_records(static_cast<size_t>(numBlocks)),
          m_buffer(2, blockSize)
    {
        for (size_t key = 0; key < static_cast<size_t>(k_keys); ++key)
            m_keyNotes[key] = processor.getMidiNoteFromSampleKeyIndex(key);
        m_midi.ensureSize(4096);
        // A host's event buffer has been written before the instrument's first block: its
        // pages are resident, so the phrases' first notes in it fault nothing in.
        for (int i = 0; i < 4096 / 8; ++i)
            m_midi.addEvent(juce::MidiMessage::noteOn(1, 60, 1.0f), i);
        m_midi.clear();
        m_pendingOffs.reserve(256);
        m_thread = std::thread([this] { run(); });
    }

    ~AudioThread()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    // The script starts with the next block; until then, or after abandon, the thread plays
    // silence unmeasured, as a host's audio thread does from prepareToPlay on while the keys are
    // still being built.
    void begin() { m_begun.store(true); }
    void abandon()
    {
        m_abandoned.store(true);
        m_begun.store(true);
    }

    long blocksPlayed() const { return m_played.load(); }
    bool finished() const { return m_played.load() >= static_cast<long>(m_records.size()); }
    void noteAction(int action)
    {
        m_lastActionBlock.store(m_played.load());
        m_lastAction.store(action);
    }
    const std::vector<BlockRecord>& records() const { return m_records; }

private:
    unsigned addScriptEvents(long block)
    {
        unsigned happened = 0;
        const long eventEvery = std::max(1L, static_cast<long>(k_eventSeconds * m_rate / m_blockSize));
        auto offAfter = [&](int note, double seconds) {
            m_pendingOffs.emplace_back(block + static_cast<long>(seconds * m_rate / m_blockSize), note);
        };
        if (block % eventEvery == 0)
        {
            const int offset = static_cast<int>(m_random() % static_cast<unsigned>(m_blockSize));
            auto key = [&] { return m_keyNotes[m_random() % static_cast<unsigned>(k_keys)]; };
            auto play = [&](int note, double seconds) {
                m_midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.9f), offset);
                offAfter(note, seconds);
            };
            switch (m_random() % 6)
            {
            case 0:
            case 1:
                play(key(), 0.1 + 0.1 * static_cast<double>(m_random() % 8));
                happened |= NoteOn;
                break;
            case 2:
                for (int voice = 0; voice < 3; ++voice)
                    play(key(), 0.8);
                happened |= Chord;
                break;
            case 3:
                play(key(), 3.0);
                happened |= HeldNote;
                break;
            case 4:
                play(k_phraseNotes[m_random() % k_phraseNotes.size()], 1.5);
                happened |= PhraseOn;
                break;
            default:
                play(key(), 1.0);
                play(k_modifierNotes[m_random() % k_modifierNotes.size()], 0.5);
                happened |= ModifierOn;
                break;
            }
        }
        for (auto it = m_pendingOffs.begin(); it != m_pendingOffs.end();)
        {
            if (it->first <= block)
            {
                m_midi.addEvent(juce::MidiMessage::noteOff(1, it->second), 0);
                it = m_pendingOffs.erase(it);
                happened |= NoteOff;
            }
            else
                ++it;
        }
        return happened;
    }

    void run()
    {
        // Named, so profiles can tell this thread's samples from the rest.
        pthread_setname_np(pthread_self(), "audio");
        const auto period = std::chrono::duration<double>(m_blockSize / m_rate);
        for (auto next = std::chrono::steady_clock::now(); !m_begun.load();)
        {
            m_midi.clear();
            juce::AudioBuffer<float> output(m_buffer.getArrayOfWritePointers(), 2, m_blockSize);
            m_processor.processBlock(output, m_midi);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
        if (m_abandoned.load())
            return;
        const auto start = std::chrono::steady_clock::now();
        for (size_t block = 0; block < m_records.size(); ++block)
        {
            m_midi.clear();
            auto& record = m_records[block];
            record.happened = addScriptEvents(static_cast<long>(block));
            record.lastAction = m_lastAction.load();
            record.lastActionBlock = m_lastActionBlock.load();
            juce::AudioBuffer<float> output(m_buffer.getArrayOfWritePointers(), 2, m_blockSize);
            record.startedAt = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            const long faultsBefore = threadPageFaults();
            const double cpuBefore = threadCpuSeconds();
            m_processor.processBlock(output, m_midi);
            record.cost = threadCpuSeconds() - cpuBefore;
            record.faults = threadPageFaults() - faultsBefore;
            m_played.store(static_cast<long>(block) + 1);
            std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      period * static_cast<double>(block + 1)));
        }
        // Notes still held end here, so the processor is torn down silent.
        m_midi.clear();
        for (const auto& [block, note] : m_pendingOffs)
            m_midi.addEvent(juce::MidiMessage::noteOff(1, note), 0);
        juce::AudioBuffer<float> output(m_buffer.getArrayOfWritePointers(), 2, m_blockSize);
        m_processor.processBlock(output, m_midi);
    }

    Processor& m_processor;
    const double m_rate;
    const int m_blockSize;
    std::vector<BlockRecord> m_records;
    juce::AudioBuffer<float> m_buffer;
    juce::MidiBuffer m_midi;
    std::array<int, k_keys> m_keyNotes {};
    std::vector<std::pair<long, int>> m_pendingOffs; // (block, note)
    std::mt19937 m_random { 1234 };
    std::atomic<long> m_played { 0 };
    std::atomic<int> m_lastAction { -1 };
    std::atomic<long> m_lastActionBlock { 0 };
    std::atomic<bool> m_begun { false };
    std::atomic<bool> m_abandoned { false };
    std::thread m_thread;
};

struct Summary
{
    double rate;
    int blockSize;
    double average, p99, p999, worst;
    long blocks, overBudget, blocksWithFaults, faults;
    // Windows the machine alone put over budget (see measureNoise).
    long noiseOverBudget = 0;
};

Summary report(double rate, int blockSize, const std::vector<BlockRecord>& records, const std::vector<Action>& actions)
{
    const double budget = blockSize / rate;
    std::vector<double> sorted;
    sorted.reserve(records.size());
    Summary summary { rate, blockSize, 0, 0, 0, 0, static_cast<long>(records.size()), 0, 0, 0 };
    for (const auto& record : records)
    {
        sorted.push_back(record.cost);
        summary.average += record.cost;
        summary.overBudget += record.cost > budget ? 1 : 0;
        summary.blocksWithFaults += record.faults > 0 ? 1 : 0;
        summary.faults += record.faults;
    }
    std::sort(sorted.begin(), sorted.end());
    auto percentile = [&](double fraction) {
        const auto index = static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size()))) - 1;
        return sorted[std::min(index, sorted.size() - 1)] / budget * 100.0;
    };
    summary.average = summary.average / static_cast<double>(records.size()) / budget * 100.0;
    summary.p99 = percentile(0.99);
    summary.p999 = percentile(0.999);
    summary.worst = sorted.back() / budget * 100.0;

    std::printf("%.1f kHz, %d frames (%.2f ms): average %.1f %%, p99 %.1f %%, p99.9 %.1f %%, worst %.1f %% (%.3f ms); "
                "%ld of %ld blocks over budget; %ld page faults in %ld blocks\n",
                rate / 1000.0, blockSize, budget * 1000.0, summary.average, summary.p99, summary.p999, summary.worst,
                sorted.back() * 1000.0, summary.overBudget, summary.blocks, summary.faults, summary.blocksWithFaults);

    std::vector<size_t> order(records.size());
    for (size_t block = 0; block < order.size(); ++block)
        order[block] = block;
    const size_t shown = std::min<size_t>(8, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<long>(shown), order.end(),
                      [&](size_t a, size_t b) { return records[a].cost > records[b].cost; });
    auto printBlock = [&](size_t block)
    {
        const auto& record = records[block];
        std::string action = "no message-thread action yet";
        if (record.lastAction >= 0)
            action = std::string(actions[static_cast<size_t>(record.lastAction)].name) + " "
                     + juce::String(static_cast<double>(static_cast<long>(block) - record.lastActionBlock) * blockSize / rate, 2)
                           .toStdString()
                     + " s before";
        std::printf("    block %6zu at %7.3f s: %6.1f %%, %ld page faults, %s; %s (monotonic %.6f)\n", block,
                    static_cast<double>(block) * blockSize / rate, record.cost / budget * 100.0, record.faults,
                    describe(record.happened).c_str(), action.c_str(), record.startedAt);
    };
    for (size_t i = 0; i < shown; ++i)
        printBlock(order[i]);
    // Where the audio thread still faulted a page in: the first few such blocks, in time order.
    int faultsShown = 0;
    for (size_t block = 0; block < records.size() && faultsShown < 4; ++block)
        if (records[block].faults > 0)
        {
            if (faultsShown == 0)
                std::printf("  the first blocks with page faults:\n");
            printBlock(block);
            ++faultsShown;
        }
    std::fflush(stdout);
    return summary;
}

void writeBanks(double rate)
{
    const auto kits = Processor::getDataDirectory().getChildFile("Content").getChildFile("Kits");
    kits.createDirectory();
    auto description = Verod::Test::makeBankDescription(k_keys);
    for (auto& sample : description.Samples)
        sample.Extra = { { "key", "{root: C, scale: major}" }, { "bpm", "100" }, { "percussive", "false" } };
    Verod::Test::WavDescription wav;
    wav.NumChannels = 2;
    wav.NumFrames = static_cast<int>(2.4 * rate);
    wav.SampleRate = rate;
    Verod::Test::FixtureBank::fromDescription(description, wav).writeTo(kits.getChildFile("Bench.sbe"));
    // A second bank for the bank switch.
    auto second = description;
    second.Uuid = "1d2e3f40-5b6c-4d7e-8fa0-b1c2d3e4f5a6";
    second.Name = "Second Bank";
    Verod::Test::FixtureBank::fromDescription(second, wav).writeTo(kits.getChildFile("Second.sbe"));
}

// The state every configuration starts from: D major, every effect on, phrases with curves.
juce::MemoryBlock makeStartingState()
{
    auto processor = std::make_unique<Processor>();
    processor->prepareToPlay(48000.0, 512);
    waitForKeys(*processor);
    processor->setSamplerKey(Verod::Core::Music::Key(Verod::Core::Music::NoteName::D, Verod::Core::Music::MajorScale));
    for (const auto* power : { "Delay_power", "Reverb_power", "Modulation_power" })
        set(*processor, power, 1.0f);
    setUpPhrases(*processor);
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    return state;
}

// What the machine alone adds to a block's thread CPU time (a virtual machine's stolen time counts
// as the thread's own): the same clock on as many threads as the audio path uses (the audio
// thread and the render workers), each carrying a fixed load as long as the instrument's average
// block, paced like the blocks for as many periods. A window costs what its slowest thread took,
// as a block waits for its slowest worker. Prints the median and worst window and the windows
// over budget, to set beside the instrument's blocks over budget.
long measureNoise(double rate, int blockSize, long numBlocks, double averageSeconds)
{
    const int threads = 1 + Verod::Core::Util::RealtimeWorkerPool::defaultWorkerCount();
    auto load = [](long iterations) {
        // Each thread's own: a shared one would bounce between the cores.
        volatile double sink = 0.0;
        for (long i = 0; i < iterations; ++i)
            sink = sink + std::sqrt(static_cast<double>(i));
    };
    constexpr long k_calibration = 2000000;
    const double calibrationStart = threadCpuSeconds();
    load(k_calibration);
    const double perIteration = (threadCpuSeconds() - calibrationStart) / static_cast<double>(k_calibration);
    const long iterations = std::max(1L, static_cast<long>(averageSeconds / std::max(perIteration, 1e-12)));

    std::vector<std::vector<double>> costs(static_cast<size_t>(threads), std::vector<double>(static_cast<size_t>(numBlocks)));
    const auto period = std::chrono::duration<double>(blockSize / rate);
    const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
    std::vector<std::thread> running;
    for (int thread = 0; thread < threads; ++thread)
        running.emplace_back([&, thread] {
            auto& mine = costs[static_cast<size_t>(thread)];
            std::this_thread::sleep_until(start);
            for (size_t block = 0; block < mine.size(); ++block)
            {
                const double before = threadCpuSeconds();
                load(iterations);
                mine[block] = threadCpuSeconds() - before;
                std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          period * static_cast<double>(block + 1)));
            }
        });
    for (auto& thread : running)
        thread.join();

    std::vector<double> windows(static_cast<size_t>(numBlocks), 0.0);
    for (const auto& mine : costs)
        for (size_t block = 0; block < windows.size(); ++block)
            windows[block] = std::max(windows[block], mine[block]);
    const double budget = blockSize / rate;
    const long over = std::count_if(windows.begin(), windows.end(), [budget](double cost) { return cost > budget; });
    std::sort(windows.begin(), windows.end());
    const double median = windows[windows.size() / 2];
    std::printf("    machine noise, %d threads each with a fixed load of the average block, paced the same way as long: "
                "median %.3f ms, worst %.3f ms (%.1f x the median); %ld of %ld windows over budget\n",
                threads, median * 1000.0, windows.back() * 1000.0, windows.back() / median, over, numBlocks);
    std::fflush(stdout);
    return over;
}

bool perform(double rate, int blockSize, double seconds, const juce::MemoryBlock& state, std::vector<Summary>& summaries)
{
    auto processor = std::make_unique<Processor>();
    processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    processor->prepareToPlay(rate, blockSize);
    const auto actions = messageThreadActions(state);
    const long numBlocks = static_cast<long>(seconds * rate / blockSize);
    const long actionEvery = std::max(1L, static_cast<long>(k_actionSeconds * rate / blockSize));
    {
        AudioThread audio(*processor, rate, blockSize, numBlocks);
        if (!waitForKeys(*processor))
        {
            audio.abandon();
            std::fprintf(stderr, "performance_bench: the keys never became ready\n");
            return false;
        }
        audio.begin();
        size_t next = 0;
        while (!audio.finished())
        {
            if (audio.blocksPlayed() >= static_cast<long>(next + 1) * actionEvery)
            {
                actions[next % actions.size()].run(*processor);
                audio.noteAction(static_cast<int>(next % actions.size()));
                ++next;
            }
            pump(2);
        }
        summaries.push_back(report(rate, blockSize, audio.records(), actions));
    }
    auto& summary = summaries.back();
    summary.noiseOverBudget = measureNoise(rate, blockSize, numBlocks, summary.average / 100.0 * blockSize / rate);
    processor.reset();
    return true;
}

std::vector<double> parseList(const char* text)
{
    std::vector<double> values;
    for (const auto& token : juce::StringArray::fromTokens(text, ",", ""))
    {
        if (!token.trim().containsOnly("0123456789."))
            return {};
        values.push_back(token.getDoubleValue());
    }
    return values;
}
} // namespace

int main(int argc, char** argv)
{
    double seconds = 30.0;
    std::vector<double> rates { 44100.0, 48000.0 };
    std::vector<double> blocks { 256, 128, 64 };
    bool good = true;
    int first = 1;
    // The older form, a number of seconds alone, still works.
    if (argc > 1 && juce::String(argv[1]).containsOnly("0123456789."))
    {
        seconds = std::atof(argv[1]);
        good = seconds > 0.0 && seconds <= 3600.0;
        first = 2;
    }
    for (int i = first; i < argc && good; i += 2)
    {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (value == nullptr)
            good = false;
        else if (option == "--seconds")
            good = (seconds = std::atof(value)) > 0.0 && seconds <= 3600.0;
        else if (option == "--rates")
            good = !(rates = parseList(value)).empty()
                   && std::all_of(rates.begin(), rates.end(), [](double r) { return r >= 8000.0 && r <= 384000.0; });
        else if (option == "--blocks")
            good = !(blocks = parseList(value)).empty()
                   && std::all_of(blocks.begin(), blocks.end(), [](double b) { return b >= 16.0 && b <= 8192.0; });
        else
            good = false;
    }
    if (!good)
    {
        std::fprintf(stderr, "usage: performance_bench [SECONDS] [--seconds S] [--rates R,R..] [--blocks B,B..]\n");
        return 1;
    }

    const auto home = juce::File::createTempFile("performance-bench");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        writeBanks(48000.0);
        const auto state = makeStartingState();
        std::printf("%.0f s of scripted performance per configuration, one fresh processor each, every block played "
                    "once; thread CPU time per block as a share of its budget, page faults of the audio thread\n",
                    seconds);
        std::vector<Summary> summaries;
        for (const double rate : rates)
            for (const double block : blocks)
                if (!perform(rate, static_cast<int>(block), seconds, state, summaries))
                    result = 1;

        std::printf("\n| rate | block | average | p99 | p99.9 | worst block | blocks over budget | the machine alone | blocks with page faults | page faults |\n"
                    "|---|---|---|---|---|---|---|---|---|---|\n");
        for (const auto& s : summaries)
            std::printf("| %.1f kHz | %d | %.1f %% | %.1f %% | %.1f %% | %.1f %% | %ld | %ld | %ld of %ld | %ld |\n",
                        s.rate / 1000.0, s.blockSize, s.average, s.p99, s.p999, s.worst, s.overBudget, s.noiseOverBudget,
                        s.blocksWithFaults, s.blocks, s.faults);
    }
    home.deleteRecursively();
    return result;
}
