/*
 * Drives a complete processor block by block and checks that requests made on the message thread
 * end up in the voices, the state tree and the sound. The fixture writes two banks once, then
 * gives each test a fresh processor with the large bank active and its 14 keys ready. Voices are
 * prepared in the background, so tests alternate between running the message loop, which delivers
 * completions, and rendering blocks, which apply parameters and MIDI. Checking a level or a voice
 * before both have happened would read the earlier setting.
 */
#include "Plugin/PluginProcessor.h"
#include "Support/FixtureBank.h"
#include "Support/ProcessorFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

// Key binding, phrase state, preview and note selection through the whole processor, on two
// generated banks under the test's temporary HOME.
namespace
{
using Verod::Plugin::PluginAudioProcessor;

constexpr double k_rate = 48000.0;
// 480 samples at 48 kHz make a block of 10 ms, so render(10) covers 100 ms.
constexpr int k_block = 480;

class ProcessorBindingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const auto wav = Verod::Test::monoSine16(440.0, k_rate, static_cast<int>(k_rate / 2));
        const auto folder = Verod::Test::bankFolder();
        // The two sample counts must differ, because SetUp tells the banks apart by them. The
        // large bank's 24 samples also leave ids such as 20 to 22, which no key has by default,
        // for the tests to assign.
        auto large = Verod::Test::makeBankDescription(24);
        large.Name = "Large";
        Verod::Test::FixtureBank::fromDescription(large, wav).writeTo(folder.getChildFile("Large.sbe"));
        auto small = Verod::Test::makeBankDescription(14);
        small.Name = "Small";
        Verod::Test::FixtureBank::fromDescription(small, wav).writeTo(folder.getChildFile("Small.sbe"));
    }

    void SetUp() override
    {
        processor = std::make_unique<PluginAudioProcessor>();
        processor->prepareToPlay(k_rate, k_block);
        // The ids listed here are those of banks, not of single samples: each one is looked up in
        // the bank manager. A bank of 24 samples is taken as the large one and any other as the
        // small one.
        for (const int id : processor->getSampleIds())
        {
            const auto bank = processor->getSampleBankManager().getSampleBank(id);
            (bank->getSamples().size() == 24 ? largeBank : smallBank) = id;
        }
        ASSERT_GE(largeBank, 0);
        ASSERT_GE(smallBank, 0);
        if (processor->getSampleBankManager().getActiveSampleBankId() != largeBank)
            processor->getSampleBankManager().setActiveSampleBank(largeBank);
        ASSERT_TRUE(waitUntil([this] { return allKeysPrepared(); }));
        set("dry", 100.0f);
        set("wet", 0.0f);
        // The blocks take in the dry and wet settings before a test measures its first level.
        render(2);
    }

    void TearDown() override { processor.reset(); }

    // True once all 14 keys have a voice and each voice is prepared. It does not look at which
    // sample a voice plays, so a key still holding its previous voice passes too; tests that
    // assign a sample therefore also wait for a callback or a completion.
    bool allKeysPrepared()
    {
        for (size_t key = 0; key < 14; ++key)
        {
            auto* voice = processor->getSampler().getAssignedSample(processor->getMidiNoteFromSampleKeyIndex(key));
            if (voice == nullptr || !voice->isPrepared())
                return false;
        }
        return true;
    }

    // Polls the condition while running the message loop, and returns false once the timeout has
    // passed. The loop runs before the condition is first looked at, so messages already posted
    // get their turn even if it holds from the start.
    template <typename Condition>
    static bool waitUntil(Condition condition)
    {
        for (const double deadline = juce::Time::getMillisecondCounterHiRes() + Verod::Test::k_prepareTimeoutMs;
             juce::Time::getMillisecondCounterHiRes() < deadline;)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
            if (condition())
            {
                // Lets messages that were posted around the moment the condition came true arrive
                // before the test goes on, so an unwanted extra callback has a chance to show.
                juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
                return true;
            }
        }
        return false;
    }

    void set(const juce::String& id, float value) { processor->getParameterManager().setValue(id, value, true); }
    // A ValueTree is a handle to shared data, so setting a property on the returned copy changes
    // the processor's live state.
    juce::ValueTree state() { return processor->getParameterManager().getAPVTS().state; }

    // Peak level of `blocks` blocks, the first carrying `midi`.
    float render(int blocks, juce::MidiBuffer midi = {})
    {
        float peak = 0.0f;
        juce::AudioBuffer<float> block(2, k_block);
        for (int i = 0; i < blocks; ++i)
        {
            // Only the first block gets the events; passing them to each block would start the
            // note again every 10 ms.
            juce::MidiBuffer events;
            if (i == 0)
                events = midi;
            processor->processBlock(block, events);
            peak = std::max(peak, block.getMagnitude(0, k_block));
        }
        return peak;
    }

    static juce::MidiBuffer noteOn(int note)
    {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, note, 1.0f), 0);
        return midi;
    }

    static juce::MidiBuffer noteOff(int note)
    {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOff(1, note), 0);
        return midi;
    }

    std::unique_ptr<PluginAudioProcessor> processor;
    // -1 stands for a bank not found, which the assertions in SetUp turn into a failure.
    int largeBank = -1;
    int smallBank = -1;
};

TEST_F(ProcessorBindingTest, AssignmentBindsTheKeyAndItsParametersApplyFromTheNextBlock)
{
    int calls = 0;
    // Success adds 1 and failure 100, so the expected total of 1 rules out both a failed
    // assignment and a second call.
    processor->assignSample(52, 20, [&calls](bool success) { calls += success ? 1 : 100; });
    // The state names the new sample as soon as assignSample returns, before the voice is ready.
    // Note 52 is key index 2, after 48 and 50.
    EXPECT_EQ(static_cast<int>(state().getProperty("sample_id_for_key_index_2")), 20);
    ASSERT_TRUE(waitUntil([&] { return calls > 0 && allKeysPrepared(); }));
    EXPECT_EQ(calls, 1);

    set("volume_2", -120.0f);
    EXPECT_EQ(render(10, noteOn(52)), 0.0f);
    // 200 ms of release let the first note die away, so the next level comes from the new note
    // alone.
    render(20, noteOff(52));
    set("volume_2", 0.0f);
    EXPECT_GT(render(10, noteOn(52)), 0.1f);
    render(20, noteOff(52));
}

// Every sample parameter of a key changes exactly its own field of that key's voice, by its
// own mapping; every other field stays as it was.
TEST_F(ProcessorBindingTest, EachSampleParameterSetsItsOwnFieldOfItsKeysVoice)
{
    using Properties = Verod::Core::Sample::TemporaryProperties;
    // One parameter setting and the change it should make. The effect is applied to a copy of the
    // voice's current properties, so a case states only the field it touches and an empty effect
    // means that no field may move.
    struct Case
    {
        const char* stem;
        float value;
        std::function<void(Properties&)> effect;
    };
    // The cases run in order on the same voice and build on each other: the 0 for playback_ undoes
    // the 1 before it. Values are given in the parameter's unit and expected in the voice's: an
    // attack of 250 becomes 0.25, a pan of 50 becomes 0.5, and a volume of -6 dB becomes
    // 10^(-6/20), about 0.5. A speed or choke of 0 empties the optional field.
    const std::vector<Case> cases {
        { "sampleStart_", 0.25f, [](Properties& p) { p.Start = 0.25f; } },
        { "sampleEnd_", 0.75f, [](Properties& p) { p.End = 0.75f; } },
        { "playback_", 1.0f, [](Properties& p) { p.IsLatched = true; } },
        { "playback_", 0.0f, [](Properties& p) { p.IsLatched = false; } },
        { "speed_", 1.0f, [](Properties& p) { p.Speed = 0.5f; } },
        { "speed_", 2.0f, [](Properties& p) { p.Speed = 2.0f; } },
        { "speed_", 0.0f, [](Properties& p) { p.Speed.reset(); } },
        { "choke_", 3.0f, [](Properties& p) { p.ChokeGroup = 3; } },
        { "choke_", 0.0f, [](Properties& p) { p.ChokeGroup.reset(); } },
        { "directionSample_", 1.0f, [](Properties& p) { p.IsForward = false; } },
        { "directionSample_", 0.0f, [](Properties& p) { p.IsForward = true; } },
        { "pendulum_", 1.0f, [](Properties& p) { p.IsPendulum = true; } },
        { "directionLoopSample_", 1.0f, [](Properties& p) { p.IsLooping = true; } },
        { "directionLoopSample_", 0.0f, [](Properties& p) { p.IsLooping = false; } },
        { "snap_", 2.0f, [](Properties&) {} },
        { "grid_", 5.0f, [](Properties&) {} },
        { "fade_", 120.0f, [](Properties& p) { p.Fade = 120.0f; } },
        { "attack_", 250.0f, [](Properties& p) { p.Attack = 0.25f; } },
        { "release_", 400.0f, [](Properties& p) { p.Release = 0.4f; } },
        { "pan_", 50.0f, [](Properties& p) { p.Pan = 0.5f; } },
        { "pan_", -100.0f, [](Properties& p) { p.Pan = -1.0f; } },
        { "volume_", -6.0f, [](Properties& p) { p.Gain = std::pow(10.0f, -0.3f); } },
        { "volume_", -120.0f, [](Properties& p) { p.Gain = 0.0f; } },
        { "warpSample_", 0.0f, [](Properties& p) { p.IsBpmWarp = false; } },
        { "fine_", 25.0f, [](Properties& p) { p.Fine = 0.5f; } },
        { "fine_", -50.0f, [](Properties& p) { p.Fine = -1.0f; } },
        { "formant_", -7.0f, [](Properties& p) { p.Formant = -7.0f; } },
    };

    constexpr size_t key = 4;
    // A setting that lets the key reach a shorter stretch (Speed) rebuilds its voice off the audio
    // thread, so the voice is looked up again once every key is prepared and the swap has played.
    const auto keysVoice = [this] {
        return processor->getSampler().getAssignedSample(processor->getMidiNoteFromSampleKeyIndex(key));
    };
    // The tolerance grows with the expected value but never drops below 1e-4: a fade of 120 may be
    // off by 0.012, a pan of 0.5 by 0.0001.
    const auto near = [](float a, float b) { return std::abs(a - b) <= 1e-4f * std::max(1.0f, std::abs(b)); };
    for (const auto& c : cases)
    {
        const auto* before = keysVoice();
        ASSERT_NE(before, nullptr);
        // This has to be a copy taken before the change. The voice behind the pointer may be
        // replaced while the case runs, so the pointer is not used again after this.
        auto expected = before->getTemporaryProperties();
        c.effect(expected);
        set(c.stem + juce::String(key), c.value);
        render(1);
        ASSERT_TRUE(waitUntil([this] { return allKeysPrepared(); }));
        render(1);
        const auto* voice = keysVoice();
        ASSERT_NE(voice, nullptr);
        const auto& actual = voice->getTemporaryProperties();
        const auto label = juce::String(c.stem) + juce::String(key) + " = " + juce::String(c.value);
        // Pitch is left out: the block writes it from the pitch parameter and the phrase LFO.
        EXPECT_TRUE(near(actual.Start, expected.Start) && near(actual.End, expected.End)) << label;
        EXPECT_TRUE(near(actual.Attack, expected.Attack) && near(actual.Release, expected.Release)) << label;
        EXPECT_TRUE(near(actual.Pan, expected.Pan) && near(actual.Gain, expected.Gain)) << label;
        EXPECT_TRUE(near(actual.Fine, expected.Fine) && near(actual.Formant, expected.Formant)) << label;
        EXPECT_TRUE(near(actual.Fade, expected.Fade)) << label;
        EXPECT_EQ(actual.IsForward, expected.IsForward) << label;
        EXPECT_EQ(actual.IsLooping, expected.IsLooping) << label;
        EXPECT_EQ(actual.IsPendulum, expected.IsPendulum) << label;
        EXPECT_EQ(actual.IsLatched, expected.IsLatched) << label;
        EXPECT_EQ(actual.IsBpmWarp, expected.IsBpmWarp) << label;
        EXPECT_EQ(actual.ChokeGroup, expected.ChokeGroup) << label;
        EXPECT_EQ(actual.Speed, expected.Speed) << label;
    }
}

// Each key's pitch parameter reaches its own voice every block (the phrase LFO at its centre and
// the octave at 0 add nothing).
TEST_F(ProcessorBindingTest, EachKeysPitchReachesItsOwnVoice)
{
    // Gives -7 for key 0 up to 6 for key 13. No two keys share a value, so a pitch that reached
    // the wrong voice would show, and whole numbers allow an exact comparison.
    const auto pitchFor = [](size_t key) { return static_cast<float>(key) - 7.0f; };
    for (size_t key = 0; key < 14; ++key)
        set("pitchSample_" + juce::String(static_cast<int>(key)), pitchFor(key));
    render(2);
    for (size_t key = 0; key < 14; ++key)
    {
        auto* voice = processor->getSampler().getAssignedSample(processor->getMidiNoteFromSampleKeyIndex(key));
        ASSERT_NE(voice, nullptr) << key;
        EXPECT_EQ(voice->getTemporaryProperties().Pitch, pitchFor(key)) << key;
    }
}

TEST_F(ProcessorBindingTest, CallbacksThatNoRequestConsumesAreDropped)
{
    int first = 0;
    processor->assignSample(52, 20, [&first](bool) { ++first; });
    ASSERT_TRUE(waitUntil([&] { return first > 0 && allKeysPrepared(); }));

    // A callback left waiting by either of the first two requests could be run by the next
    // completion. The third request supplies that completion, so stale staying at 0 shows that
    // they were dropped rather than merely late.
    int stale = 0;
    int own = 0;
    processor->assignSample(52, 20, [&stale](bool) { ++stale; }); // key 2 already plays sample 20
    processor->assignSample(49, 5, [&stale](bool) { ++stale; });  // a modifier key binds nothing
    processor->assignSample(53, 21, [&own](bool) { ++own; });
    ASSERT_TRUE(waitUntil([&] { return own > 0 && allKeysPrepared(); }));
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(own, 1);
    // The callback of the finished assignment is not run a second time by the later one.
    EXPECT_EQ(first, 1);
}

TEST_F(ProcessorBindingTest, BankChangeBindsTheDefaultsAndTheStateNamesThem)
{
    std::vector<std::pair<int, int>> completed;
    struct Recorder : Verod::Plugin::BankStateHandler::Listener
    {
        std::vector<std::pair<int, int>>* log;
        void sampleBindingAssignCompleted(int key, int sample) override { log->emplace_back(key, sample); }
    } recorder;
    recorder.log = &completed;
    processor->getBankStateHandler().addListener(&recorder);

    int calls = 0;
    processor->assignSample(52, 20, [&calls](bool) { ++calls; });
    ASSERT_TRUE(waitUntil([&] { return calls > 0 && allKeysPrepared(); }));
    // Forgets the completion of the first assignment, so the wait for 14 entries below counts only
    // what follows.
    completed.clear();

    // A request raised just before the change must not complete for the new bank's keys.
    processor->assignSample(53, 22, [&calls](bool) { calls += 10; });
    processor->getSampleBankManager().setActiveSampleBank(smallBank);
    ASSERT_TRUE(waitUntil([&] { return completed.size() >= 14 && allKeysPrepared(); }));
    processor->getBankStateHandler().removeListener(&recorder);

    // By default key k plays sample k + 1. Key 2 thus goes from sample 20 back to 3, the pair
    // looked for in the log below.
    for (int key = 0; key < 14; ++key)
        EXPECT_EQ(processor->getBankStateHandler().getSampleForKeyIndex(key), key + 1) << "key " << key;
    // The overtaken callback adds 10, so a late run would give 11 instead of 1.
    EXPECT_EQ(calls, 1) << "the callback of the assignment before the change never runs";
    EXPECT_TRUE(std::find(completed.begin(), completed.end(), std::make_pair(2, 3)) != completed.end());
    EXPECT_TRUE(std::find(completed.begin(), completed.end(), std::make_pair(3, 22)) == completed.end());
    EXPECT_GT(render(10, noteOn(52)), 0.1f);
}

TEST_F(ProcessorBindingTest, StateLoadQueuesThePhraseContentForTheAudioThread)
{
    juce::MemoryBlock bytes;
    processor->getStateInformation(bytes);
    // Saving the state queues nothing, so the jobs counted after the load come from the load
    // alone.
    EXPECT_EQ(processor->getPhraseStateHandler().getNumQueuedJobs(), 0);
    processor->setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    EXPECT_EQ(processor->getPhraseStateHandler().getNumQueuedJobs(), 115);
    // A single block is enough to empty the whole queue.
    render(1);
    EXPECT_EQ(processor->getPhraseStateHandler().getNumQueuedJobs(), 0);
}

TEST_F(ProcessorBindingTest, NoteOnsSelectTheLastKeyOrPhraseWhileFollowingMidi)
{
    state().setProperty("selected_notes_from_midi", true, nullptr);
    state().setProperty("edit_ui_note_selected_val", 7, nullptr);
    state().setProperty("phrase_ui_note_selected_val", 3, nullptr);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 52, 1.0f), 0);
    midi.addEvent(juce::MidiMessage::noteOn(1, 61, 1.0f), 10);
    render(1, midi);
    // What the message thread's poll does on its next turn.
    processor->deliverAudioDecisions();
    // Both notes fall in one block and the later one decides. Note 61, at sample 10, selects
    // phrase 0 in place of 3, while note 52 before it leaves the key selection at 7.
    EXPECT_EQ(static_cast<int>(state().getProperty("edit_ui_note_selected_val")), 7);
    EXPECT_EQ(static_cast<int>(state().getProperty("phrase_ui_note_selected_val")), 0);
    render(40);
}

TEST_F(ProcessorBindingTest, PreviewPlaysAfterTheVoicesAndStopsWithAFade)
{
    processor->startSample(999);
    EXPECT_EQ(render(1), 0.0f) << "an id the bank lacks starts nothing";
    processor->startSample(5);
    EXPECT_GT(render(1), 0.1f);
    processor->stopPreview();
    // The first block after the stop still sounds because the preview fades instead of cutting
    // off. The fade ends within that block's 10 ms, so the next one is exactly silent.
    const float fading = render(1);
    EXPECT_GT(fading, 0.0f);
    EXPECT_EQ(render(1), 0.0f);
}
} // namespace
