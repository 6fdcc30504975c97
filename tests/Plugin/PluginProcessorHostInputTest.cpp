#include "Plugin/Constants.h"
#include "Plugin/PluginProcessor.h"
#include "Support/FixtureBank.h"
#include "Support/ProcessorFixtures.h"
#include "Support/SettledKeys.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <thread>
#include <unistd.h>

// What a host or the user's files hand the processor is not checked anywhere before it arrives: a
// preparation without a usable rate or block size, a play head with any tempo and position, events
// anywhere, a parameter set from any thread, a data folder where the bank folder cannot be made, a
// preferences file of any size, a sample of any tempo. None of it ends the process, and what should
// play plays: the blocks sound and the phrase moves on.
namespace
{
using Verod::Plugin::PluginAudioProcessor;

constexpr double k_rate = 48000.0;
constexpr int k_block = 480;
constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
constexpr double k_infinity = std::numeric_limits<double>::infinity();
// The first phrase's trigger, and the key its steps play.
constexpr int k_phraseKey = 61;
constexpr int k_stepKey = 52;
// Well above what the voice's tail or rounding leaves once nothing plays; the tone is at half scale.
constexpr float k_sounds = 0.02f;

class FixedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};

bool allFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int frame = 0; frame < buffer.getNumSamples(); ++frame)
            if (!std::isfinite(buffer.getSample(channel, frame)))
                return false;
    return true;
}

// What a run of blocks played: all finite, the loudest sample of the run and of its last half, and
// where the first phrase stood after the first block and after the last.
struct Played
{
    bool finite = true;
    float peak = 0.0f;
    float laterPeak = 0.0f;
    double stepAfterFirst = 0.0;
    double stepAtEnd = 0.0;
    // The first frame of the run louder than k_sounds; -1 for none.
    int onset = -1;

    bool soundsAndMoves() const
    {
        return finite && laterPeak > k_sounds && std::isfinite(stepAtEnd) && stepAtEnd != stepAfterFirst;
    }
};

::testing::AssertionResult soundsAndMoves(const Played& played)
{
    if (played.soundsAndMoves())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "finite " << played.finite << ", peak " << played.laterPeak
                                         << ", phrase step " << played.stepAfterFirst << " then " << played.stepAtEnd;
}

class ProcessorHostInputTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { installBank(100); }

    static void TearDownTestSuite() { Verod::Test::bankFolder().deleteRecursively(); }

    // The suite's bank: fourteen keyed one-second tones at the given tempo (the keys follow the
    // host's tempo by default), the only bank in the folder.
    static void installBank(int bpm)
    {
        auto spec = Verod::Test::makeBankDescription(14);
        for (auto& sample : spec.Samples)
            sample.Extra = { { "key", "{root: C, scale: major}" }, { "percussive", "false" }, { "bpm", std::to_string(bpm) } };
        // Another suite of this binary may have left its bank here: this one must be the only bank.
        Verod::Test::bankFolder().deleteRecursively();
        Verod::Test::installBank(Verod::Test::FixtureBank::fromDescription(spec, Verod::Test::monoSine16(440.0, k_rate, static_cast<int>(k_rate))),
                                 "HostInput.sbe");
    }

    // A processor prepared with settled keys whose first phrase loops a step of one key on every
    // step with its pitch LFO on (held at no change): a phrase that starts sounds, and moves on.
    static std::unique_ptr<PluginAudioProcessor> makePhraseProcessor(int preparedBlock = k_block)
    {
        auto processor = std::make_unique<PluginAudioProcessor>();
        processor->prepareToPlay(k_rate, preparedBlock);
        if (!Verod::Test::waitForSettledKeys(*processor))
            return nullptr;
        // The phrases take the state's steps in the first blocks; the steps set here come after.
        play(*processor, 3, {});
        auto& parameters = processor->getParameterManager();
        parameters.setValue("loopPhrase_0", 1.0f, true);
        parameters.setValue("pitchPhrase_0", 1.0f, true);
        Verod::Test::setFlatLfo(*processor, 0, Verod::Plugin::Constants::PITCH_LFO_ID, 0.5f);
        auto& phrase = processor->getPhrasePlayer().getPhrase(0);
        for (int step = 0; step < 16; ++step)
            phrase.setKeyForStep(step, k_stepKey);
        return processor;
    }

    // Blocks of blockSize, the first with the given events; nothing else is played.
    static Played play(PluginAudioProcessor& processor, int blocks, const juce::MidiBuffer& firstEvents, int blockSize = k_block)
    {
        Played played;
        auto& phrase = processor.getPhrasePlayer().getPhrase(0);
        juce::AudioBuffer<float> block(2, blockSize);
        for (int i = 0; i < blocks; ++i)
        {
            juce::MidiBuffer midi;
            if (i == 0)
                midi = firstEvents;
            processor.processBlock(block, midi);
            played.finite = played.finite && allFinite(block);
            for (int frame = 0; frame < blockSize && played.onset < 0; ++frame)
                if (std::abs(block.getSample(0, frame)) > k_sounds)
                    played.onset = i * blockSize + frame;
            if (i == 0)
                played.stepAfterFirst = phrase.getCurrentStep();
            const float peak = block.getMagnitude(0, blockSize);
            played.peak = std::max(played.peak, peak);
            if (i >= blocks / 2)
                played.laterPeak = std::max(played.laterPeak, peak);
        }
        played.stepAtEnd = phrase.getCurrentStep();
        return played;
    }

public:
    static Played playPhraseKey(PluginAudioProcessor& processor) { return play(processor, 10, phraseKeyAt(0)); }

protected:
    static juce::MidiBuffer phraseKeyAt(int position)
    {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, k_phraseKey, 1.0f), position);
        return midi;
    }
};

// Any tempo and position from the host's play head: the synced phrase starts, sounds and moves on.
TEST_F(ProcessorHostInputTest, AnyTempoAndPositionFromThePlayHeadPlays)
{
    struct Case
    {
        const char* label;
        double bpm;
        double ppq;
    };
    const Case cases[] = {
        { "a usual tempo", 120.0, 0.0 },
        { "no tempo at all", 0.0, 0.0 },
        { "a negative tempo", -120.0, 4.0 },
        { "a tempo that is not a number", k_nan, 0.0 },
        { "an infinite tempo", k_infinity, 0.0 },
        { "a tempo near zero", 1.0e-300, 0.0 },
        { "a position that is not a number", 120.0, k_nan },
        { "an infinite position", 120.0, -k_infinity },
    };
    for (const auto& test : cases)
    {
        const auto processor = makePhraseProcessor();
        ASSERT_NE(processor, nullptr) << test.label;
        FixedPlayHead playHead;
        juce::AudioPlayHead::PositionInfo position;
        position.setIsPlaying(true);
        position.setBpm(test.bpm);
        position.setPpqPosition(test.ppq);
        playHead.position = position;
        processor->setPlayHead(&playHead);
        EXPECT_TRUE(soundsAndMoves(play(*processor, 40, phraseKeyAt(10)))) << test.label;
        processor->setPlayHead(nullptr);
    }
}

// A host's event before the block's start or past its end, in a block of the prepared size or
// shorter or longer: it plays at the block's nearest sample, a key's note as a phrase's key. The
// phrase starts there, sounds and moves on.
TEST_F(ProcessorHostInputTest, EventsOutsideTheBlockPlayAtItsNearestSample)
{
    struct Case
    {
        const char* label;
        int note;
        int blockSize;
        int position;
        // The frame of the run it plays at.
        int playsAt;
    };
    const Case cases[] = {
        { "a phrase key just before a prepared block", k_phraseKey, k_block, -1, 0 },
        { "a phrase key far before a prepared block", k_phraseKey, k_block, std::numeric_limits<int>::min(), 0 },
        { "a phrase key just before a shorter block", k_phraseKey, k_block / 2, -1, 0 },
        { "a phrase key at the end of a prepared block", k_phraseKey, k_block, k_block, k_block - 1 },
        { "a phrase key far past a shorter block", k_phraseKey, k_block / 2, 100000, k_block / 2 - 1 },
        { "a phrase key just before a longer block", k_phraseKey, 4 * k_block, -1, 0 },
        { "a phrase key far before a longer block", k_phraseKey, 4 * k_block, -100000, 0 },
        { "a phrase key past the end of a longer block", k_phraseKey, 4 * k_block + 7, 4 * k_block + 7, 4 * k_block + 6 },
        { "a key just before a prepared block", k_stepKey, k_block, -1, 0 },
        { "a key just before a shorter block", k_stepKey, k_block / 2, -1, 0 },
        { "a key just before a longer block", k_stepKey, 4 * k_block, -1, 0 },
        { "a key past the end of a longer block", k_stepKey, 4 * k_block + 7, 4 * k_block + 7, 4 * k_block + 6 },
    };
    const auto eventAt = [](int note, int position)
    {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, note, 1.0f), position);
        return midi;
    };
    // Where each note's sound begins when it is at the first frame.
    std::map<int, int> onsetAtTheStart;
    for (const int note : { k_phraseKey, k_stepKey })
    {
        const auto processor = makePhraseProcessor();
        ASSERT_NE(processor, nullptr);
        onsetAtTheStart[note] = play(*processor, 10, eventAt(note, 0)).onset;
        ASSERT_GE(onsetAtTheStart[note], 0);
    }
    for (const auto& test : cases)
    {
        const auto processor = makePhraseProcessor();
        ASSERT_NE(processor, nullptr) << test.label;
        const auto played = play(*processor, 30, eventAt(test.note, test.position), test.blockSize);
        EXPECT_EQ(played.onset - onsetAtTheStart[test.note], test.playsAt) << test.label;
        if (test.note == k_phraseKey)
            EXPECT_TRUE(soundsAndMoves(played)) << test.label;
        else
            EXPECT_TRUE(played.finite && played.laterPeak > k_sounds) << test.label;
    }
}

// The on-screen keyboard's phrase key followed by a host block of no samples: the framework
// places the key before that block's start. The phrase starts there and plays in the next blocks.
TEST_F(ProcessorHostInputTest, AnOnScreenPhraseKeyBeforeABlockOfNoSamplesPlaysOn)
{
    const auto processor = makePhraseProcessor();
    ASSERT_NE(processor, nullptr);
    processor->getMidiKeyboardState().noteOn(1, k_phraseKey, 1.0f);
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer none;
    processor->processBlock(empty, none);
    EXPECT_TRUE(soundsAndMoves(play(*processor, 30, {})));
}

// A host sets a key's pitch to a position that is not a number from its own thread while blocks
// run, on an instance that has loaded no state: the audio thread reads the parameter before the
// registry has heard of the change. A listener of the parameter holds the host's thread right
// there (the parameter holds the value, the registry has not heard) while a block runs.
TEST_F(ProcessorHostInputTest, APitchSetToNotANumberFromAHostThreadOnAFreshInstancePlaysOn)
{
    const auto processor = makePhraseProcessor();
    ASSERT_NE(processor, nullptr);
    const juce::String pitchId = "pitchSample_" + juce::String(static_cast<int>(processor->getSampleKeyIndexFromMidiNote(k_stepKey)));
    auto& state = processor->getParameterManager().getAPVTS();

    struct HeldHost : juce::AudioProcessorValueTreeState::Listener
    {
        std::promise<void> arrived;
        std::promise<void> release;
        std::atomic<bool> first { true };
        // The host's own set only; what follows it (the registry writing back) passes.
        void parameterChanged(const juce::String&, float) override
        {
            if (!first.exchange(false))
                return;
            arrived.set_value();
            release.get_future().wait();
        }
    } held;
    // Listeners are called last added first: this one before the registry.
    state.addParameterListener(pitchId, &held);
    std::thread host([&] { state.getParameter(pitchId)->setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN()); });
    held.arrived.get_future().wait();
    juce::MidiBuffer key;
    key.addEvent(juce::MidiMessage::noteOn(1, k_stepKey, 1.0f), 0);
    const auto whileHeld = play(*processor, 5, key);
    held.release.set_value();
    host.join();
    state.removeParameterListener(pitchId, &held);

    EXPECT_TRUE(whileHeld.finite);
    EXPECT_GT(whileHeld.laterPeak, k_sounds);
    EXPECT_TRUE(soundsAndMoves(play(*processor, 30, phraseKeyAt(0))));
}

// Ten blocks with the phrase key on a thread of their own. Blocks that have not ended after a
// minute (they take milliseconds) never will: the process ends with the case's label instead of
// hanging the suite.
Played playOrEnd(PluginAudioProcessor& processor, const char* label)
{
    auto done = std::make_shared<std::promise<Played>>();
    auto result = done->get_future();
    std::thread([&processor, done] { done->set_value(ProcessorHostInputTest::playPhraseKey(processor)); }).detach();
    if (result.wait_for(std::chrono::minutes(1)) != std::future_status::ready)
    {
        std::cerr << "The blocks after a preparation with " << label << " never end" << std::endl;
        std::abort();
    }
    return result.get();
}

// A preparation without a usable rate or block size leaves the instrument silent until a usable
// one, which plays. The blocks in between run to their end: one that did not would fail the case
// after a generous wait instead of hanging the suite.
TEST_F(ProcessorHostInputTest, APreparationWithoutAUsableRateOrBlockSizePlaysSilenceThenPlays)
{
    struct Case
    {
        const char* label;
        double rate;
        int blockSize;
    };
    const Case cases[] = {
        { "rate 0", 0.0, k_block },
        { "a negative rate", -48000.0, k_block },
        { "a rate that is not a number", k_nan, k_block },
        { "an infinite rate", k_infinity, k_block },
        { "a rate below the lowest", 7999.0, k_block },
        { "block size 0", k_rate, 0 },
        { "a negative block size", k_rate, -1 },
    };
    for (const auto& test : cases)
    {
        const auto processor = makePhraseProcessor();
        ASSERT_NE(processor, nullptr) << test.label;
        processor->prepareToPlay(test.rate, test.blockSize);
        const auto played = playOrEnd(*processor, test.label);
        const bool silent = played.finite && played.peak == 0.0f;
        const bool playsAtTheUsableSize = test.rate == k_rate;
        EXPECT_TRUE(silent || playsAtTheUsableSize) << test.label;

        processor->prepareToPlay(k_rate, k_block);
        ASSERT_TRUE(Verod::Test::waitForSettledKeys(*processor)) << test.label;
        juce::MidiBuffer release;
        release.addEvent(juce::MidiMessage::noteOff(1, k_phraseKey), 0);
        play(*processor, 1, release);
        EXPECT_TRUE(soundsAndMoves(play(*processor, 30, phraseKeyAt(0)))) << test.label;
    }
}

// A host's block before any preparation, of any size and on any number of channels: silence,
// and no event left for the host.
TEST_F(ProcessorHostInputTest, ABlockBeforeAnyPreparationIsSilence)
{
    PluginAudioProcessor processor;
    for (const int channels : { 0, 1, 2, 3, 8 })
        for (const int frames : { 0, 1, k_block, 8192 })
        {
            juce::AudioBuffer<float> block(channels, frames);
            for (int channel = 0; channel < channels; ++channel)
                juce::FloatVectorOperations::fill(block.getWritePointer(channel), 1.0f, frames);
            auto midi = phraseKeyAt(0);
            processor.processBlock(block, midi);
            EXPECT_EQ(block.getMagnitude(0, frames), 0.0f) << channels << " channels, " << frames << " frames";
            EXPECT_TRUE(midi.isEmpty()) << channels << " channels, " << frames << " frames";
        }
}

// A file where the bank folder's parent should be: the folder cannot be made, the scan says so,
// and the instrument starts without banks and plays silence.
TEST_F(ProcessorHostInputTest, ABankFolderThatCannotBeMadeLeavesTheInstrumentWithoutBanks)
{
    const auto content = Verod::Test::bankFolder().getParentDirectory();
    ASSERT_TRUE(content.deleteRecursively());
    ASSERT_TRUE(content.replaceWithText("not a folder"));
    {
        PluginAudioProcessor processor;
        EXPECT_TRUE(processor.getSampleIds().empty());
        processor.prepareToPlay(k_rate, k_block);
        const auto played = play(processor, 10, phraseKeyAt(0));
        EXPECT_TRUE(played.finite);
        EXPECT_EQ(played.laterPeak, 0.0f);
    }
    EXPECT_TRUE(content.deleteFile());
    // The suite's bank, for the tests after this one.
    SetUpTestSuite();
}

// A preferences file larger than the machine's memory, a sparse one, is a file the instrument
// cannot read: it starts with the preferences it has without one, and plays.
TEST_F(ProcessorHostInputTest, APreferencesFileLargerThanMemoryIsNotRead)
{
    const auto file = PluginAudioProcessor::getDataDirectory().getChildFile("settings.pref");
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    {
        const int descriptor = ::open(file.getFullPathName().toRawUTF8(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        ASSERT_GE(descriptor, 0);
        EXPECT_EQ(::ftruncate(descriptor, static_cast<off_t>(64) << 30), 0);
        ::close(descriptor);
    }
    {
        const auto processor = makePhraseProcessor();
        ASSERT_NE(processor, nullptr);
        const juce::ScopedReadLock lock(processor->getPreferences().m_lock);
        EXPECT_EQ(processor->getPreferences().m_tree.getNumProperties(), 0);
        EXPECT_TRUE(soundsAndMoves(play(*processor, 30, phraseKeyAt(0))));
    }
    EXPECT_TRUE(file.deleteFile());
}

// A sample recorded far from the host's tempo, slower or faster: BPM Warp holds it within four
// times its own tempo, so a voice never stretches further than the engine renders in real time.
// The voice moves through a one-second tone four times as fast as the output at most, a quarter
// as fast at least (the engine reads its input in hops, hence the tolerance).
TEST_F(ProcessorHostInputTest, ASampleFarFromTheHostsTempoPlaysAtMostFourTimesFasterOrSlower)
{
    struct Case
    {
        const char* label;
        int bpm;
        int blocks;
        float expectedMove;
    };
    const Case cases[] = {
        { "a sample at 1 BPM", 1, 5, 4.0f * 5 * k_block / static_cast<float>(k_rate) },
        { "a sample at a million BPM", 1000000, 40, 0.25f * 40 * k_block / static_cast<float>(k_rate) },
    };
    for (const auto& test : cases)
    {
        installBank(test.bpm);
        PluginAudioProcessor processor;
        processor.prepareToPlay(k_rate, k_block);
        ASSERT_TRUE(Verod::Test::waitForSettledKeys(processor)) << test.label;
        const auto keyIndex = static_cast<int>(processor.getSampleKeyIndexFromMidiNote(k_stepKey));
        juce::MidiBuffer key;
        key.addEvent(juce::MidiMessage::noteOn(1, k_stepKey, 1.0f), 0);
        // Where the voice stands is taken at the start of each block.
        const auto played = play(processor, 6, key);
        const float before = processor.getSampler().getAssignedSamplePlaybackPosition(keyIndex);
        const auto later = play(processor, test.blocks, {});
        const float moved = processor.getSampler().getAssignedSamplePlaybackPosition(keyIndex) - before;
        EXPECT_TRUE(played.finite && later.finite) << test.label;
        EXPECT_GT(later.laterPeak, k_sounds) << test.label;
        EXPECT_NEAR(moved, test.expectedMove, 0.2f * test.expectedMove) << test.label << " from " << before;
    }
    installBank(100);
}
} // namespace
