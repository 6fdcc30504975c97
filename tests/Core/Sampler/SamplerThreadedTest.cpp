#include "Core/Sampler/Sampler.h"
#include "Core/Sampler/SamplerTestSupport.h"
#include "Support/AllocationCounter.h"
#include "Support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Verod::Core::ModifierKind;
using Verod::Core::Sampler::SampleBankManager;
using Verod::Core::Sampler::Sampler;
using namespace Verod::Test;
using Verod::Testing::AudioThreadGuard;

// The audio thread starts notes block after block while the message thread keeps re-assigning
// keys, so voices are swapped in by the worker under the audio thread's feet.
TEST(SamplerThreadedTest, NoteStartsRaceWithAssignments)
{
    constexpr double rate = 48000.0;
    constexpr int numNoteStarts = 10000;
    const int whiteKeys[] = { 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71 };
    TestSampleFiles files({ { "audio/corrupt.wav", corruptAudio() } }, samplerBankDescription(),
                          sineWav(330.0, rate, 4800));
    SampleBankManager manager;
    Sampler sampler;
    sampler.prepareActiveSamples(2, rate);
    manager.registerListener(&sampler);
    ASSERT_TRUE(manager.setActiveSampleBank(manager.loadFile(files.path())));
    for (int key = 0; key < 14; ++key)
        ASSERT_TRUE(sampler.assignSample(whiteKeys[key], key + 1, {}));

    ASSERT_TRUE(pumpMessagesUntil([&] { return sampler.getAssignedSample(71) != nullptr; }));

    std::atomic<bool> done { false };
    std::atomic<int> audibleBlocks { 0 };
    // The audio thread keeps starting notes until the message thread has re-assigned keys often
    // enough, however fast it renders.
    constexpr int minAssignments = 50;
    std::atomic<int> assignments { 0 };
    std::thread audio(
        [&]
        {
            std::mt19937 random(3);
            juce::AudioBuffer<float> buffer(2, 16);
            const auto context = playbackContext(rate);
            for (int started = 0; started < numNoteStarts || assignments.load() < minAssignments;)
            {
                juce::MidiBuffer midi;
                const int note = whiteKeys[random() % 14];
                const int channel = 1 + static_cast<int>(random() % 16);
                midi.addEvent(juce::MidiMessage::noteOn(channel, note, 1.0f), 0);
                midi.addEvent(juce::MidiMessage::noteOff(channel, note), 8);
                if (random() % 50 == 0)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 49, 1.0f), 10);
                ++started;
                buffer.clear();
                sampler.renderNextBlock(buffer, midi, 0, 16, context);
                if (buffer.getMagnitude(0, 16) > 0.0f)
                    ++audibleBlocks;
                if (random() % 200 == 0)
                    sampler.stopLatchedSamples();
            }
            done = true;
        });

    std::mt19937 random(5);
    while (!done)
    {
        const int note = whiteKeys[random() % 14];
        switch (random() % 8)
        {
        case 0:
            sampler.unassignSample(note);
            break;
        case 1:
            sampler.assignModifier(49, ModifierKind::HalfTime);
            break;
        default:
            sampler.assignSample(note, 1 + static_cast<int>(random() % 16), {});
            ++assignments;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    audio.join();
    manager.unregisterListener(&sampler);
    juce::MessageManager::deleteInstance();
    EXPECT_GE(assignments.load(), minAssignments);
    // How many blocks sound depends on how fast the worker swaps voices in; some must.
    EXPECT_GT(audibleBlocks.load(), 0) << "voices played while they were swapped";
}

// Keys that sound in the performance, keys the worker keeps rebuilding and the modifier key.
constexpr int k_playedKeys[] = { 48, 50, 52 };
constexpr int k_rebuiltKeys[] = { 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71 };
constexpr int k_halfTimeKey = 49;
constexpr double k_performanceRate = 48000.0;
constexpr int k_performanceBlock = 16;
constexpr int k_performanceBlocks = 10000;

// Notes on the played keys and the modifier, each event at its own sample inside its block.
std::vector<juce::MidiBuffer> makePerformance()
{
    std::mt19937 random(11);
    std::vector<juce::MidiBuffer> blocks(k_performanceBlocks);
    // The half-time key goes up and down every block or two, so most blocks carry an event whose
    // position is heard. The played keys have short notes and long rests: rendering a voice and
    // resetting its engine at a note start are slow under the thread sanitizer.
    const auto play = [&](int key, int noteMin, int noteRange, int restMin, int restRange)
    {
        bool down = false;
        for (int block = static_cast<int>(random() % 20); block < k_performanceBlocks;)
        {
            const int position = static_cast<int>(random() % k_performanceBlock);
            blocks[static_cast<size_t>(block)].addEvent(
                down ? juce::MidiMessage::noteOff(1, key) : juce::MidiMessage::noteOn(1, key, 1.0f), position);
            down = !down;
            block += down ? noteMin + static_cast<int>(random() % static_cast<unsigned>(noteRange))
                          : restMin + static_cast<int>(random() % static_cast<unsigned>(restRange));
        }
    };
    for (const int key : k_playedKeys)
        play(key, 20, 80, 150, 200);
    play(k_halfTimeKey, 1, 3, 1, 3);
    return blocks;
}

// A sampler on its own load of the bank, every key settled, with a choke group and a latch.
struct PerformanceRig
{
    explicit PerformanceRig(const TestSampleFiles& files)
    {
        sampler.prepareActiveSamples(2, k_performanceRate);
        manager.registerListener(&sampler);
        if (!manager.setActiveSampleBank(manager.loadFile(files.path())))
            return;
        int sampleId = 1;
        for (const int key : k_playedKeys)
            sampler.assignSample(key, sampleId++, {});
        for (const int key : k_rebuiltKeys)
            sampler.assignSample(key, sampleId++, {});
        sampler.assignModifier(k_halfTimeKey, ModifierKind::HalfTime);
        ready = pumpMessagesUntil([this] { return settled(); });
        if (!ready)
            return;
        // A short release, so that the rests are silent.
        for (const int key : k_playedKeys)
            sampler.getAssignedSample(key)->getTemporaryProperties().Release = 0.005f;
        sampler.getAssignedSample(48)->getTemporaryProperties().ChokeGroup = 1;
        sampler.getAssignedSample(50)->getTemporaryProperties().ChokeGroup = 1;
        sampler.getAssignedSample(52)->getTemporaryProperties().IsLatched = true;
    }
    ~PerformanceRig() { manager.unregisterListener(&sampler); }

    bool settled()
    {
        for (const int key : k_playedKeys)
            if (sampler.getKeyBinding(key).Status != Sampler::KeyStatus::Ready)
                return false;
        for (const int key : k_rebuiltKeys)
            if (sampler.getKeyBinding(key).Status == Sampler::KeyStatus::Pending)
                return false;
        return true;
    }

    // Both channels of every block, one block after the other; paced, a short rest after each
    // block, as a host's audio thread waits for its next period.
    std::vector<float> render(const std::vector<juce::MidiBuffer>& performance, bool paced = false)
    {
        std::vector<float> output;
        output.reserve(performance.size() * 2 * k_performanceBlock);
        juce::AudioBuffer<float> buffer(2, k_performanceBlock);
        const auto context = playbackContext(k_performanceRate);
        for (const auto& midi : performance)
        {
            buffer.clear();
            {
                Verod::Testing::AllocationCounter counter;
                sampler.renderNextBlock(buffer, midi, 0, k_performanceBlock, context);
                allocations += counter.count();
            }
            for (int channel = 0; channel < 2; ++channel)
                output.insert(output.end(), buffer.getReadPointer(channel),
                              buffer.getReadPointer(channel) + k_performanceBlock);
            if (paced)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return output;
    }

    SampleBankManager manager;
    Sampler sampler;
    bool ready = false;
    // Made by the audio thread inside renderNextBlock.
    std::size_t allocations = 0;
};

float blockMagnitude(const std::vector<float>& output, int block)
{
    const auto begin = output.begin() + block * 2 * k_performanceBlock;
    float magnitude = 0.0f;
    for (auto it = begin; it != begin + 2 * k_performanceBlock; ++it)
        magnitude = std::max(magnitude, std::abs(*it));
    return magnitude;
}

// The sounding keys play exactly as they do alone while the worker swaps voices in and out of
// other keys and an editor keeps asking for voices, so every holder of the sampler's mutex
// crosses the audio thread's blocks.
TEST(SamplerThreadedTest, VoicesPlayOnUntouchedWhileOtherKeysAreRebuilt)
{
    TestSampleFiles files({ { "audio/corrupt.wav", corruptAudio() } }, samplerBankDescription(),
                          sineWav(330.0, k_performanceRate, 9600));
    const auto performance = makePerformance();

    std::vector<float> alone;
    {
        PerformanceRig rig(files);
        ASSERT_TRUE(rig.ready);
        alone = rig.render(performance);
    }

    PerformanceRig rig(files);
    ASSERT_TRUE(rig.ready);
    std::atomic<bool> done { false };
    std::vector<float> crowded;
    std::thread audio(
        [&]
        {
            crowded = rig.render(performance, true);
            done = true;
        });
    std::thread editor(
        [&]
        {
            // Without a pause, so the mutex is taken as often as it can be.
            while (!done)
                for (int note = 48; note <= 71; ++note)
                {
                    rig.sampler.getAssignedSample(note);
                    rig.sampler.getKeyBinding(note);
                }
        });
    // Assignments of the rebuilt keys (sample 15 never decodes, so some fail), each key again
    // once its last assignment has settled.
    std::mt19937 random(5);
    int assignments = 0;
    while (!done)
    {
        const int key = k_rebuiltKeys[random() % std::size(k_rebuiltKeys)];
        if (rig.sampler.getKeyBinding(key).Status == Sampler::KeyStatus::Pending)
            continue;
        if (random() % 8 == 0)
            rig.sampler.unassignSample(key);
        else
            rig.sampler.assignSample(key, 5 + static_cast<int>(random() % 12), {});
        ++assignments;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    audio.join();
    editor.join();
    juce::MessageManager::deleteInstance();

    ASSERT_EQ(crowded.size(), alone.size());
    int soundingBlocks = 0;
    int silentBlocks = 0;
    for (int block = 0; block < k_performanceBlocks; ++block)
    {
        if (blockMagnitude(alone, block) == 0.0f)
            continue;
        ++soundingBlocks;
        if (blockMagnitude(crowded, block) == 0.0f)
            ++silentBlocks;
    }
    EXPECT_GT(soundingBlocks, k_performanceBlocks / 5) << "the performance plays";
    EXPECT_EQ(silentBlocks, 0) << "blocks that fell silent while voices were rebuilt";
    EXPECT_EQ(rig.allocations, 0u) << "the audio thread allocated while voices were swapped";
    const auto mismatch = std::mismatch(alone.begin(), alone.end(), crowded.begin());
    const auto at = static_cast<int>(mismatch.first - alone.begin());
    EXPECT_TRUE(mismatch.first == alone.end()) << "first difference in block " << at / (2 * k_performanceBlock)
                                           << ", frame " << at % k_performanceBlock << " of "
                                           << assignments << " assignments";
}

// Stereo at rate, the bank's first sample on note, prepared: false when any step fails.
bool prepareOneKey(Sampler& sampler, SampleBankManager& manager, const TestSampleFiles& files, int note, double rate)
{
    sampler.prepareActiveSamples(2, rate);
    manager.registerListener(&sampler);
    return manager.setActiveSampleBank(manager.loadFile(files.path())) && sampler.assignSample(note, 1, {})
           && pumpMessagesUntil([&] { return sampler.isAssignedSamplePrepared(note); });
}

// A key's engine holds what its settings reach. Settings that reach further (Speed Double, then
// two octaves down, against the 0.2 an unkeyed sample without a tempo is built for) have
// the voice rebuilt off the audio thread and swapped in while it is silent; the note played
// afterwards sounds at its own pitch, not at the old floor's. Live, the audio thread never
// waits for it; offline, the block that finds the key silent waits, so it is always that one.
TEST(SamplerThreadedTest, SettingsThatReachFurtherGrowTheKeysEngine)
{
    constexpr double k_rate = 48000.0;
    constexpr int k_block = 256;
    constexpr int k_note = 60;
    TestSampleFiles files({ { "audio/corrupt.wav", corruptAudio() } }, samplerBankDescription(),
                          sineWav(330.0, k_rate, 48000));
    for (const bool offline : { false, true })
    {
        SCOPED_TRACE(offline ? "offline" : "live");
        Sampler sampler;
        SampleBankManager manager;
        ASSERT_TRUE(prepareOneKey(sampler, manager, files, k_note, k_rate));
        ASSERT_FLOAT_EQ(sampler.getAssignedSample(k_note)->getEngineFloor(), 0.2f);
        sampler.setWaitsForGrowth(offline);

        const auto context = playbackContext(k_rate);
        juce::AudioBuffer<float> buffer(2, k_block);
        const auto play = [&](const juce::MidiBuffer& midi)
        {
            buffer.clear();
            const bool guarded = !offline && AudioThreadGuard::isAvailable();
            std::optional<AudioThreadGuard::Scope> audio;
            if (guarded)
                audio.emplace();
            sampler.renderNextBlock(buffer, midi, 0, k_block, context);
        };
        AudioThreadGuard::clear();
        // Two steps, so the second grows the voice the first swapped in while the worker still
        // holds the one it replaced.
        struct Step
        {
            const char* label;
            std::function<void(Verod::Core::Sample::TemporaryProperties&)> change;
            float floor;
        };
        const Step steps[] = {
            { "Speed Double", [](auto& settings) { settings.Speed = 0.5f; }, 0.1f },
            { "two octaves down", [](auto& settings) { settings.Pitch = -24.0f; }, 0.05f },
        };
        for (const auto& step : steps)
        {
            SCOPED_TRACE(step.label);
            ASSERT_EQ(changeKeySettings(sampler, k_note, step.change), Sampler::VoiceAccess::Changed);
            play({});
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!offline && sampler.getAssignedSample(k_note)->getEngineFloor() > step.floor
                   && std::chrono::steady_clock::now() < deadline)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                play({});
            }
            EXPECT_FLOAT_EQ(sampler.getAssignedSample(k_note)->getEngineFloor(), step.floor);
        }

        juce::MidiBuffer noteOn;
        noteOn.addEvent(juce::MidiMessage::noteOn(1, k_note, 1.0f), 0);
        std::vector<float> left;
        for (int block = 0; block < 96; ++block)
        {
            play(block == 0 ? noteOn : juce::MidiBuffer());
            left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + k_block);
        }
        // A quarter of 330 Hz; the old engine would have played it at 0.2 / 0.5 of it, 132 Hz.
        const int settled = static_cast<int>(left.size()) / 2;
        EXPECT_NEAR(measureFrequency(left.data() + settled, settled, k_rate), 82.5, 1.0);
        if (!offline && AudioThreadGuard::isAvailable())
        {
            EXPECT_EQ(AudioThreadGuard::count(), 0u) << AudioThreadGuard::describeAll();
        }
        manager.unregisterListener(&sampler);
    }
}

// A key's delay line holds what its stretches reach at the tempo. A faster tempo that stretches
// the sample shorter than its line holds, but reaches no lower combined factor (Pitch two octaves
// up), has the voice rebuilt with a longer line and the same floor; a tempo back where it was
// leaves the longer line. Live the audio thread never waits or allocates for it; offline the
// block that finds the key silent waits for it.
TEST(SamplerThreadedTest, AFasterTempoGrowsTheKeysDelayLineAlone)
{
    constexpr double k_rate = 48000.0;
    constexpr int k_block = 256;
    constexpr int k_note = 60;
    auto description = samplerBankDescription();
    description.Samples[0].Extra = { { "bpm", "120" } };
    TestSampleFiles files({ { "audio/corrupt.wav", corruptAudio() } }, description, sineWav(330.0, k_rate, 48000));
    for (const bool offline : { false, true })
    {
        SCOPED_TRACE(offline ? "offline" : "live");
        Sampler sampler;
        SampleBankManager manager;
        ASSERT_TRUE(prepareOneKey(sampler, manager, files, k_note, k_rate));
        ASSERT_EQ(changeKeySettings(sampler, k_note, [](auto& settings) { settings.Pitch = 24.0f; }),
                  Sampler::VoiceAccess::Changed);
        sampler.setWaitsForGrowth(offline);
        AudioThreadGuard::clear();

        struct Step
        {
            double bpm;
            // Double Time at 250 BPM stretches the sample to 0.24, shorter than a quarter.
            float shortestStretch;
        };
        const Step steps[] = { { 120.0, 0.25f }, { 250.0, 1.0f / 16.0f }, { 120.0, 1.0f / 16.0f } };
        juce::AudioBuffer<float> buffer(2, k_block);
        for (const auto& step : steps)
        {
            SCOPED_TRACE(step.bpm);
            const auto context = playbackContext(k_rate, step.bpm);
            const auto play = [&]
            {
                buffer.clear();
                std::optional<AudioThreadGuard::Scope> audio;
                if (!offline && AudioThreadGuard::isAvailable())
                    audio.emplace();
                sampler.renderNextBlock(buffer, juce::MidiBuffer(), 0, k_block, context);
            };
            play();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!offline && sampler.getAssignedSample(k_note)->getShortestStretch() > step.shortestStretch
                   && std::chrono::steady_clock::now() < deadline)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                play();
            }
            EXPECT_FLOAT_EQ(sampler.getAssignedSample(k_note)->getShortestStretch(), step.shortestStretch);
            EXPECT_FLOAT_EQ(sampler.getAssignedSample(k_note)->getEngineFloor(), 0.2f);
        }
        if (!offline && AudioThreadGuard::isAvailable())
        {
            EXPECT_EQ(AudioThreadGuard::count(), 0u) << AudioThreadGuard::describeAll();
        }
        manager.unregisterListener(&sampler);
    }
}
} // namespace
