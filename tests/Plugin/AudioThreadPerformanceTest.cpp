/*
 * Runs processBlock on a dedicated thread under AudioThreadGuard while the test's own thread
 * changes parameters, state, banks and the editor page, then fails if the guard recorded anything
 * outside a short allowed list. One processor and editor are built for the suite and shared by
 * every configuration, so each test first restores bank, saved state and sample rate. The guard's
 * findings are cleared before the audio thread starts and read after it has been joined. Between
 * the two threads, the test follows progress through atomics for the step reached and whether any
 * sound came out.
 */
#include "Plugin/PluginProcessor.h"
#include "Support/AudioThreadGuard.h"
#include "Support/FixtureBank.h"
#include "UI/Layout/EditSection.h"
#include "UI/Layout/EditorFixture.h"
#include "UI/Layout/PluginEditor.h"
#include "Support/SettledKeys.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The whole instrument played on an audio thread of its own while the message thread works
// as a user and a host would, the editor on screen. After prepareToPlay the audio thread must
// never allocate, free, wait for a lock another thread may hold, or make a blocking call.
namespace
{
using Verod::Plugin::PluginAudioProcessor;
using Verod::Testing::AudioThreadGuard;

constexpr int k_preparedBlock = 512;
// Size of the one buffer that every block is a view into, so no configuration may list a block
// size above it.
constexpr int k_largestBlock = 2048;
constexpr int k_numKeys = 14;
constexpr std::array<int, 5> k_modifierNotes{49, 51, 54, 56, 58};
constexpr std::array<int, 5> k_phraseNotes{61, 63, 66, 68, 70};
// The audio script moves one step on this grid and repeats after k_scriptSteps.
constexpr double k_stepSeconds = 0.1;
// Thirty-two steps of 0.1 seconds make one round of 3.2 seconds of audio.
constexpr int k_scriptSteps = 32;

// Framework-internal locks that are held only for a few instructions and never while their
// holder does real work.
struct Allowed
{
    // Matched as a substring of a stack frame's text, so a class prefix such as
    // "juce::ReadWriteLock::" covers all of its methods.
    const char* frame;
    const char* reason;
};
const Allowed k_allowed[] = {
    {"juce::MidiKeyboardState::processNextMidiBuffer",
     "the on-screen keyboard's state lock, held by the message thread only to flip a note bit"},
    {"juce::ReadWriteLock::",
     "the effect-order lock is only tried here; the framework guards its reader bookkeeping with an "
     "internal lock held for a few instructions by either side"},
};

bool isAllowed(const AudioThreadGuard::Finding& finding)
{
    // One matching frame anywhere in the stack is enough, so an entry also excuses whatever is
    // called beneath that function. Keep new entries as narrow as possible.
    for (const auto& allowed : k_allowed)
        for (const auto& frame : finding.frames)
            if (frame.find(allowed.frame) != std::string::npos)
                return true;
    return false;
}

// Distinct offending call sites with how often each was hit, so a fault on every block reads
// as one stack.
std::string reportOffences()
{
    std::map<std::string, int> sites;
    for (const auto& finding : AudioThreadGuard::findings())
    {
        if (isAllowed(finding))
            continue;
        auto shortened = finding;
        // Stacks that differ only beyond the first 14 frames get the same description after this
        // cut and are counted as one site.
        if (shortened.frames.size() > 14)
            shortened.frames.resize(14);
        ++sites[AudioThreadGuard::describe(shortened)];
    }
    std::string text;
    for (const auto& [site, hits] : sites)
        text += std::to_string(hits) + " x " + site;
    return text;
}

std::size_t countOffences()
{
    // Starts from the guard's own total and takes away the allowed findings, so anything counted
    // but not listed in findings() still fails the test.
    std::size_t offences = AudioThreadGuard::count();
    for (const auto& finding : AudioThreadGuard::findings())
        if (isAllowed(finding))
            --offences;
    return offences;
}

struct Configuration
{
    const char* label;
    double sampleRate;
    std::vector<int> blockSizes;
};

// The notes the audio thread plays at a step of its script: single notes over all fourteen
// keys, a chord, the five modifiers held over it, then the five phrases one after another.
void addScriptEvents(int step, int offset, const std::array<int, k_numKeys>& keyNotes, juce::MidiBuffer& midi)
{
    const auto on = [&](int note) { midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.9f), offset); };
    const auto off = [&](int note) { midi.addEvent(juce::MidiMessage::noteOff(1, note), offset); };
    // The step number keeps growing during a run and is folded back here: step 33 plays the same
    // events as step 1.
    const int s = step % k_scriptSteps;
    if (s < k_numKeys)
    {
        // Each key is released at the sample where the next one starts. Step 0 has nothing to
        // release, because step 30 of the previous round let go of the last note.
        if (s > 0)
            off(keyNotes[static_cast<size_t>(s - 1)]);
        on(keyNotes[static_cast<size_t>(s)]);
        return;
    }
    switch (s)
    {
        case 14:
            off(keyNotes[13]);
            for (int key : {0, 2, 4, 7})
                on(keyNotes[static_cast<size_t>(key)]);
            break;
        // The modifiers sound from step 15 to step 18, inside the chord, which is held from step
        // 14 to step 19.
        case 15:
            for (int note : k_modifierNotes)
                on(note);
            break;
        case 18:
            for (int note : k_modifierNotes)
                off(note);
            break;
        case 19:
            for (int key : {0, 2, 4, 7})
                off(keyNotes[static_cast<size_t>(key)]);
            // The first four phrases are held for two steps each and the last for three, from 27
            // to 30. Every change releases the old phrase note before pressing the new one at the
            // same sample offset.
            on(k_phraseNotes[0]);
            break;
        case 21: off(k_phraseNotes[0]); on(k_phraseNotes[1]); break;
        case 23: off(k_phraseNotes[1]); on(k_phraseNotes[2]); break;
        // Key 3 is played by hand together with the fourth phrase and released with it at step 27.
        case 25: off(k_phraseNotes[2]); on(k_phraseNotes[3]); on(keyNotes[3]); break;
        case 27: off(k_phraseNotes[3]); on(k_phraseNotes[4]); off(keyNotes[3]); break;
        case 30: off(k_phraseNotes[4]); break;
        default: break;
    }
}

// A host transport that plays on while its tempo moves step by step, down to the slowest
// tempo the synced delay is prepared for.
class ScriptPlayHead : public juce::AudioPlayHead
{
public:
    void moveTo(std::int64_t samples, double sampleRate, int step)
    {
        constexpr double k_tempos[] = {120.0, 90.0, 45.0, 30.0};
        // The tempo changes every four steps and the cycle takes sixteen: steps 0 to 3 run at 120,
        // 8 to 11 at 45, 12 to 15 at 30, and step 16 is back at 120.
        m_bpm = k_tempos[(step / 4) % 4];
        // The position is accumulated from the samples elapsed since the last call, so a tempo
        // change alters its speed but never makes it jump. For example, 480 samples at 48 kHz and
        // 120 BPM add 0.01 * 120 / 60 = 0.02 quarter notes.
        m_ppq += static_cast<double>(samples - m_samples) / sampleRate * m_bpm / 60.0;
        m_samples = samples;
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setBpm(m_bpm);
        position.setTimeSignature(TimeSignature{4, 4});
        position.setPpqPosition(m_ppq);
        position.setTimeInSamples(m_samples);
        position.setIsPlaying(true);
        return position;
    }

private:
    double m_bpm = 120.0;
    double m_ppq = 0.0;
    std::int64_t m_samples = 0;
};

class AudioThread
{
public:
    // The thread starts in the constructor's last statement, once the key notes, the MIDI buffer
    // and the play head are ready for it. Processor and configuration are kept by reference and
    // must outlive this object.
    AudioThread(PluginAudioProcessor& processor, const Configuration& configuration)
        : m_processor(processor), m_configuration(configuration), m_buffer(2, k_largestBlock)
    {
        for (size_t key = 0; key < k_numKeys; ++key)
            m_keyNotes[key] = processor.getMidiNoteFromSampleKeyIndex(key);
        // processBlock receives this buffer by reference, so an event added there could make it
        // grow inside the guarded scope. Reserving the space here avoids that.
        m_midi.ensureSize(4096);
        processor.setPlayHead(&m_playHead);
        m_thread = std::thread([this] { run(); });
    }

    ~AudioThread() { stop(); }

    // May be called twice, as the test does by stopping explicitly before the destructor runs;
    // joinable() makes the second call skip the join. The play head is detached only after the
    // join, because until then a running block may still ask it for the position.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        m_processor.setPlayHead(nullptr);
    }

    int stepsPlayed() const { return m_step.load(); }
    bool heardSomething() const { return m_heard.load(); }

private:
    void run()
    {
        // 4800 samples at 48 kHz and 4410 at 44.1 kHz, both longer than the largest block, so a
        // block contains at most one step.
        const auto stepLength = static_cast<std::int64_t>(k_stepSeconds * m_configuration.sampleRate);
        std::int64_t position = 0;
        size_t nextSize = 0;
        while (!m_stop)
        {
            const int size = m_configuration.blockSizes[nextSize];
            nextSize = (nextSize + 1) % m_configuration.blockSizes.size();
            // The script's steps that fall inside this block, each at its own sample.
            m_midi.clear();
            // Rounds the position up to the next multiple of the step length. With steps of 4800,
            // a block of 1024 at position 4000 gives (4000 + 4799) / 4800 = 1, so step 1 falls at
            // offset 800. A step right at the block's end is left for the next block, so each step
            // plays exactly once.
            for (std::int64_t at = (position + stepLength - 1) / stepLength * stepLength; at < position + size; at += stepLength)
                addScriptEvents(static_cast<int>(at / stepLength), static_cast<int>(at - position), m_keyNotes, m_midi);

            m_playHead.moveTo(position, m_configuration.sampleRate, static_cast<int>(position / stepLength));
            // Wraps the channel pointers of m_buffer instead of allocating, which lets the block
            // size change on each pass.
            juce::AudioBuffer<float> block(m_buffer.getArrayOfWritePointers(), 2, size);
            {
                // Only processBlock is guarded. Building the script, measuring the output and
                // sleeping stay outside, since the sleep is itself a blocking call.
                AudioThreadGuard::Scope audioThread;
                m_processor.processBlock(block, m_midi);
            }
            if (block.getMagnitude(0, size) > 1.0e-4f)
                m_heard = true;
            position += size;
            // Published after the block is rendered, so the message thread never sees a step
            // counted before its audio has been processed.
            m_step = static_cast<int>(position / stepLength);
            // A little faster than real time leaves the message thread room to work beside it.
            std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int>(250000.0 * size / m_configuration.sampleRate)));
        }
    }

    PluginAudioProcessor& m_processor;
    const Configuration& m_configuration;
    ScriptPlayHead m_playHead;
    juce::AudioBuffer<float> m_buffer;
    juce::MidiBuffer m_midi;
    std::array<int, k_numKeys> m_keyNotes{};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_step{0};
    std::atomic<bool> m_heard{false};
    std::thread m_thread;
};

// Each parameter value is one configuration of sample rate and block sizes. The processor, editor,
// edit page and saved state are static, because they are set up once for the whole suite.
class AudioThreadPerformanceTest : public ::testing::TestWithParam<Configuration>
{
protected:
    using EditSectionType = Verod::UI::Layout::EditSection;

    static void SetUpTestSuite()
    {
        // A second bank to switch to.
        const auto kits = PluginAudioProcessor::getDataDirectory().getChildFile("Content").getChildFile("Kits");
        auto second = Verod::Test::makeBankDescription(14);
        second.Uuid = "1d2e3f40-5b6c-4d7e-8fa0-b1c2d3e4f5a6";
        second.Name = "Second Bank";
        Verod::Test::WavDescription wav;
        wav.NumFrames = 24000;
        // Written before the processor is constructed, so the bank is already in the folder when
        // the processor first looks for banks.
        Verod::Test::FixtureBank::fromDescription(second, wav).writeTo(kits.getChildFile("Second.sbe"));

        s_processor = std::make_unique<PluginAudioProcessor>();
        s_processor->prepareToPlay(48000.0, k_preparedBlock);
        ASSERT_TRUE(waitForPreparedKeys());
        setUpPhrases();
        for (const auto* power : {"Delay_power", "Reverb_power", "Modulation_power"})
            set(power, 1.0f);
        // Taken after the phrases and the three effects are set up, so each later restore brings
        // these settings back.
        s_processor->getStateInformation(s_savedState);

        s_editor = std::make_unique<Verod::Plugin::PluginEditor>(*s_processor);
        s_editor->addToDesktop(0);
        s_editor->setVisible(true);
        openEditPage();
        s_processor->getParameterManager().getAPVTS().state.setProperty("selected_notes_from_midi", true, nullptr);
        // The condition never becomes true, which turns pumpUntil into a plain wait that keeps
        // dispatching messages for 200 ms.
        Verod::Tests::pumpUntil([] { return false; }, 200);
    }

    // The edit page registers the phrase listeners and its own attachments while it is open.
    static void openEditPage()
    {
        s_editPage = std::make_unique<EditSectionType>(*s_processor);
        s_editPage->setSize(1224, 693);
    }

    static void TearDownTestSuite()
    {
        // The page and the editor were both built on the processor, so they go first and the
        // processor last. The null check covers a setup that stopped at its assertion before the
        // editor was made.
        s_editPage.reset();
        if (s_editor != nullptr)
            s_processor->editorBeingDeleted(s_editor.get());
        s_editor.reset();
        s_processor.reset();
    }

    static void set(const juce::String& id, float value) { s_processor->getParameterManager().setValue(id, value, true); }

    static bool waitForPreparedKeys()
    {
        return Verod::Tests::pumpUntil([] { return Verod::Test::keysSettled(*s_processor, k_numKeys); },
                                       static_cast<int>(Verod::Test::k_prepareTimeoutMs));
    }

    // Every phrase plays steps over the keys and moves all seven of its LFO targets.
    static void setUpPhrases()
    {
        const juce::Identifier lfos[] = {"lfo_delay", "lfo_pitch", "lfo_mod", "lfo_vol", "lfo_reverb", "lfo_hicut", "lfo_locut"};
        const char* toggles[] = {"delay_", "pitchPhrase_", "filter_", "phrase_volume_", "reverb_", "loCut_", "hiCut_"};
        auto& phrases = s_processor->getPhraseStateHandler();
        for (int phrase = 0; phrase < 5; ++phrase)
        {
            for (const auto* toggle : toggles)
                set(toggle + juce::String(phrase), 1.0f);
            set("rateQuant_" + juce::String(phrase), 4.0f);
            // Steps of 3 over 14 keys reach every key before repeating, since 3 and 14 share no
            // factor. Phrase 0 starts 0, 3, 6, 9, 12, 1, and each further phrase is shifted up by
            // one key.
            for (int step = 0; step < 16; ++step)
                phrases.setKeyStepMidiNote(phrase, step, s_processor->getMidiNoteFromSampleKeyIndex(static_cast<size_t>((step * 3 + phrase) % k_numKeys)));
            for (const auto& lfo : lfos)
            {
                // The three nodes end in different values, 0.1, 0.9 and 0.3, so the target has a
                // changing curve to follow instead of a constant.
                phrases.addLfoNode(lfo, phrase, 0.0f, 0.1f);
                phrases.addLfoNode(lfo, phrase, 0.5f, 0.9f);
                phrases.addLfoNode(lfo, phrase, 1.0f, 0.3f);
            }
        }
        Verod::Tests::pumpUntil([] { return false; }, 100);
    }

    // What a user and a host do on the message thread while the instrument plays.
    static void messageThreadWork(const AudioThread& audio)
    {
        // The actions run in list order and some depend on it: the edit page is closed before it
        // is opened again, and effects switched off early are switched back on later.
        auto& p = *s_processor;
        const auto pump = [](int ms) { Verod::Tests::pumpUntil([] { return false; }, ms); };
        const std::vector<std::function<void()>> actions = {
            [] { for (int macro = 0; macro < 4; ++macro) set("macro_" + juce::String(macro), 20.0f * static_cast<float>(macro + 1)); },
            [] { set("output_vol", -6.0f); set("dry", 80.0f); set("wet", 60.0f); set("tone", 30.0f); },
            // The filters moved across each other while phrases hold them, the LFOs switched between.
            [&] {
                // Phrases first start at step 19 of the script, so this may have to wait. The
                // result is not checked, and after 60 seconds the action goes on regardless.
                Verod::Tests::pumpUntil([&] { return p.getPhrasePlayer().getPhraseIndexPlaying() >= 0; }, 60000);
                set("global_hi_pass", 3000.0f);
                set("global_lo_pass", 2000.0f);
                for (int phrase = 0; phrase < 5; ++phrase)
                    set("hiCut_" + juce::String(phrase), 0.0f);
            },
            [] {
                set("global_lo_pass", 800.0f);
                set("global_hi_pass", 1000.0f);
                for (int phrase = 0; phrase < 5; ++phrase)
                    set("hiCut_" + juce::String(phrase), 1.0f);
            },
            [] { set("Delay_power", 0.0f); set("Reverb_power", 1.0f); },
            [&] { p.assignSample(p.getMidiNoteFromSampleKeyIndex(0), 5, [](bool) {}); },
            [&] { p.writeDspOrderArray({"Reverb", "Delay", "Modulation"}); },
            [] { s_editPage.reset(); },
            [] { openEditPage(); },
            [] { set("Delay_power", 1.0f); set("Modulation_power", 0.0f); },
            // Four-bar echoes chosen while the tempo is slow: the longest the delay holds.
            [] { set("delay_sync", 1.0f); set("delay_sync_l", 17.0f); set("delay_sync_r", 16.0f); },
            [&] { p.setSamplerKey(Verod::Core::Music::Key(Verod::Core::Music::NoteName::E, Verod::Core::Music::MinorScale)); },
            [&] {
                // The assertion returns from this lambda only, so a failed save skips the load
                // while the remaining actions still run.
                ASSERT_TRUE(p.savePreset("Played"));
                auto* presets = p.getPresetManager();
                presets->loadPreset(presets->createPresetFromFile(presets->getUserPresetFile("Played")));
            },
            [&] { p.assignSample(p.getMidiNoteFromSampleKeyIndex(3), 9, [](bool) {}); },
            [&] { p.setStateInformation(s_savedState.getData(), static_cast<int>(s_savedState.getSize())); },
            [&] { p.writeDspOrderArray({"Modulation", "Reverb", "Delay"}); },
            [] { set("Modulation_power", 1.0f); set("macro_2", 90.0f); set("output_vol", 0.0f); },
            [] { set("delay_sync_l", 16.0f); set("delay_sync_r", 17.0f); },
            [&] {
                auto& banks = p.getSampleBankManager();
                // Switches to the first bank that is not active. The run then ends on a different
                // bank, which is why each test begins by selecting the first one again.
                const auto ids = p.getSampleIds();
                for (int id : ids)
                    if (id != banks.getActiveSampleBankId())
                    {
                        banks.setActiveSampleBank(id);
                        break;
                    }
            },
        };
        for (const auto& action : actions)
        {
            action();
            // Dispatches messages for 60 ms after each action, giving asynchronous follow-up work
            // a chance to run while audio is playing.
            pump(60);
        }
        // Let the audio script run its whole course at least once, the editor's timers beside it.
        Verod::Tests::pumpUntil([&] { return audio.stepsPlayed() >= k_scriptSteps + 2; }, 60000);
    }

    static inline std::unique_ptr<PluginAudioProcessor> s_processor;
    static inline std::unique_ptr<Verod::Plugin::PluginEditor> s_editor;
    static inline std::unique_ptr<EditSectionType> s_editPage;
    static inline juce::MemoryBlock s_savedState;
};

TEST_P(AudioThreadPerformanceTest, AudioThreadNeverAllocatesWaitsOrBlocks)
{
    // Without a working guard a count of zero would prove nothing, so the test is skipped rather
    // than passed.
    if (!AudioThreadGuard::isAvailable())
        GTEST_SKIP() << AudioThreadGuard::unavailableReason();
    const auto& configuration = GetParam();
    ASSERT_NE(s_processor, nullptr);

    // Back to the same starting point: the first bank, the saved state, prepared at 512.
    auto& banks = s_processor->getSampleBankManager();
    banks.setActiveSampleBank(s_processor->getSampleIds().front());
    s_processor->setStateInformation(s_savedState.getData(), static_cast<int>(s_savedState.getSize()));
    // The announced block size stays at 512 even when the configuration plays 1024 or 2048, so
    // larger blocks than prepared for are part of the test.
    s_processor->prepareToPlay(configuration.sampleRate, k_preparedBlock);
    ASSERT_TRUE(waitForPreparedKeys());

    // Drops whatever was recorded earlier, so the final count belongs to this configuration alone.
    AudioThreadGuard::clear();
    {
        AudioThread audio(*s_processor, configuration);
        messageThreadWork(audio);
        // Joins the thread before the result is read, so heardSomething() covers every block that
        // was played.
        audio.stop();
        EXPECT_TRUE(audio.heardSomething()) << configuration.label;
    }
    EXPECT_EQ(countOffences(), 0u) << configuration.label << "\n" << reportOffences();
}

// One round adds up to 4357 samples, which does not divide the step length, so steps land at
// shifting offsets. With fixed blocks of 64 at 48 kHz, 4800 / 64 = 75 exactly and every step falls
// on the first sample of a block.
const std::vector<int> k_varying{480, 512, 1024, 37, 2048, 256};

INSTANTIATE_TEST_SUITE_P(BlockSizesAndRates, AudioThreadPerformanceTest,
                         ::testing::Values(Configuration{"64 at 48 kHz", 48000.0, {64}},
                                           Configuration{"512 at 48 kHz", 48000.0, {512}},
                                           Configuration{"1024 at 48 kHz", 48000.0, {1024}},
                                           Configuration{"2048 at 48 kHz", 48000.0, {2048}},
                                           Configuration{"varying at 48 kHz", 48000.0, k_varying},
                                           Configuration{"64 at 44.1 kHz", 44100.0, {64}},
                                           Configuration{"512 at 44.1 kHz", 44100.0, {512}},
                                           Configuration{"1024 at 44.1 kHz", 44100.0, {1024}},
                                           Configuration{"2048 at 44.1 kHz", 44100.0, {2048}},
                                           Configuration{"varying at 44.1 kHz", 44100.0, k_varying}),
                         [](const auto& testInfo) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "64 at 44.1 kHz" becomes "64_at_44_1_kHz". Labels must
                             // still differ after the replacement.
                             std::string name = testInfo.param.label;
                             for (auto& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
} // namespace
