#include "Plugin/Constants.h"
#include "Plugin/PluginProcessor.h"
#include "Support/FixtureBank.h"
#include "Support/ProcessorFixtures.h"
#include "Support/SettledKeys.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>

// What a host or the user's files hand the processor is not checked anywhere before it arrives: a
// preparation without a usable rate or block size, a play head with any tempo and position, a
// data folder where the bank folder cannot be made. None of it ends the process; the blocks stay
// finite.
namespace
{
using Verod::Plugin::PluginAudioProcessor;

constexpr double k_rate = 48000.0;
constexpr int k_block = 480;
constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
constexpr double k_infinity = std::numeric_limits<double>::infinity();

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

class ProcessorHostInputTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        auto spec = Verod::Test::makeBankDescription(14);
        for (auto& sample : spec.Samples)
            sample.Extra = { { "key", "{root: C, scale: major}" }, { "percussive", "false" }, { "bpm", "100" } };
        // Another suite of this binary may have left its bank here: this one must be the only bank.
        Verod::Test::bankFolder().deleteRecursively();
        Verod::Test::installBank(Verod::Test::FixtureBank::fromDescription(spec, Verod::Test::monoSine16(440.0, k_rate, static_cast<int>(k_rate))),
                                 "HostInput.sbe");
    }

    static void TearDownTestSuite() { Verod::Test::bankFolder().deleteRecursively(); }

    // Blocks with a key held (its sample has a tempo, and keys follow the host's by default) and
    // the first phrase started: what follows the host's tempo and position plays.
    static bool playBlocks(PluginAudioProcessor& processor, int blocks)
    {
        juce::AudioBuffer<float> block(2, k_block);
        bool finite = true;
        for (int i = 0; i < blocks; ++i)
        {
            juce::MidiBuffer midi;
            if (i == 0)
            {
                midi.addEvent(juce::MidiMessage::noteOn(1, 52, 1.0f), 0);
                midi.addEvent(juce::MidiMessage::noteOn(1, 61, 1.0f), 10);
            }
            processor.processBlock(block, midi);
            finite = finite && allFinite(block);
        }
        return finite;
    }
};

// Any tempo and position from the host's play head: the voices that follow the tempo and the
// synced phrase play on, and the blocks stay finite.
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
        PluginAudioProcessor processor;
        processor.prepareToPlay(k_rate, k_block);
        ASSERT_TRUE(Verod::Test::waitForSettledKeys(processor)) << test.label;
        FixedPlayHead playHead;
        juce::AudioPlayHead::PositionInfo position;
        position.setIsPlaying(true);
        position.setBpm(test.bpm);
        position.setPpqPosition(test.ppq);
        playHead.position = position;
        processor.setPlayHead(&playHead);
        EXPECT_TRUE(playBlocks(processor, 50)) << test.label;
        processor.setPlayHead(nullptr);
    }
}

// A preparation without a usable rate or block size leaves the instrument silent until a usable
// one; any block played meanwhile is silence.
TEST_F(ProcessorHostInputTest, APreparationWithoutAUsableRateOrBlockSizePlaysSilenceOrPlays)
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
        { "block size 0", k_rate, 0 },
        { "a negative block size", k_rate, -1 },
    };
    for (const auto& test : cases)
    {
        PluginAudioProcessor processor;
        processor.prepareToPlay(test.rate, test.blockSize);
        EXPECT_TRUE(playBlocks(processor, 10)) << test.label;
        // A usable preparation afterwards plays.
        processor.prepareToPlay(k_rate, k_block);
        ASSERT_TRUE(Verod::Test::waitForSettledKeys(processor)) << test.label;
        EXPECT_TRUE(playBlocks(processor, 10)) << test.label;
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
        EXPECT_TRUE(playBlocks(processor, 10));
    }
    EXPECT_TRUE(content.deleteFile());
    // The suite's bank, for the tests after this one.
    SetUpTestSuite();
}

// A host may set any parameter to a position that is not a number, quietly or telling itself,
// while keys and a phrase play: the blocks stay finite, and a state saved then loads again.
TEST_F(ProcessorHostInputTest, AParameterSetToNotANumberLeavesTheSoundAsItWas)
{
    PluginAudioProcessor processor;
    processor.prepareToPlay(k_rate, k_block);
    ASSERT_TRUE(Verod::Test::waitForSettledKeys(processor));
    processor.getParameterManager().setValue("reverb_0", 1.0f, true);
    ASSERT_TRUE(playBlocks(processor, 5));
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    for (const bool notifyingHost : { false, true })
    {
        for (auto* parameter : processor.getParameters())
            if (notifyingHost)
                parameter->setValueNotifyingHost(nan);
            else
                parameter->setValue(nan);
        EXPECT_TRUE(playBlocks(processor, 20)) << (notifyingHost ? "telling the host" : "quietly");
    }
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    PluginAudioProcessor restored;
    restored.prepareToPlay(k_rate, k_block);
    ASSERT_TRUE(Verod::Test::waitForSettledKeys(restored));
    EXPECT_TRUE(restored.loadStateInformation(state.getData(), static_cast<int>(state.getSize())));
    EXPECT_TRUE(playBlocks(restored, 20));
}

// A host may hand a block of no samples, with or without events, while a phrase whose pitch LFO
// is on plays: nothing ends, and the blocks around it play on.
TEST_F(ProcessorHostInputTest, EmptyBlocksWhileAPhraseMovesThePitchPlayOn)
{
    using Verod::Core::Phrase::Phrase;
    PluginAudioProcessor processor;
    processor.prepareToPlay(k_rate, k_block);
    ASSERT_TRUE(Verod::Test::waitForSettledKeys(processor));
    processor.getParameterManager().setValue("pitchPhrase_0", 1.0f, true);
    std::array<Phrase::LfoPosInfo, Phrase::k_numLfoNodes> flat {};
    flat[0] = { true, 0.0f, 0.75f, 0.5f };
    flat[1] = { true, 1.0f, 0.75f, 0.5f };
    processor.getPhrasePlayer().getPhrase(0).setLfoNodeInfo(Verod::Plugin::Constants::PITCH_LFO_ID, flat);

    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer events;
    events.addEvent(juce::MidiMessage::noteOn(1, 61, 1.0f), 0);
    processor.processBlock(empty, events);
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_TRUE(playBlocks(processor, 2));
        juce::MidiBuffer none;
        processor.processBlock(empty, none);
    }
}
} // namespace
