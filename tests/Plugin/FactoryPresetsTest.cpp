#include "Plugin/PluginProcessor.h"
#include "Support/FixtureBank.h"
#include "Support/ProcessorFixtures.h"
#include "Support/SettledKeys.h"
#include "common/OfflinePlayHead.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

// The factory presets as the build wrote them, each loaded into one processor on a generated
// bank of fourteen tones and played through its first phrase.
namespace
{
using Verod::Plugin::PluginAudioProcessor;

constexpr double k_rate = 48000.0;
constexpr int k_block = 480;
constexpr int k_phraseA = 61;

class FactoryPresetsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        auto spec = Verod::Test::makeBankDescription(14);
        Verod::Test::installBank(Verod::Test::FixtureBank::fromDescription(spec, Verod::Test::monoSine16(220.0, k_rate, static_cast<int>(k_rate))),
                                 "Fixture.sbe");

        processor = std::make_unique<PluginAudioProcessor>();
        processor->prepareToPlay(k_rate, k_block);
        ASSERT_TRUE(waitForBoundKeys());
    }
    static void TearDownTestSuite() { processor.reset(); }

    static bool waitForBoundKeys()
    {
        return Verod::Test::waitForSettledKeys(*processor);
    }

    // A new state asks for every key's binding again; the keys play once the sampler's worker
    // has prepared them anew.
    static bool load(const juce::File& file)
    {
        juce::MemoryBlock bytes;
        if (!file.loadFileAsData(bytes) || !processor->loadStateInformation(bytes.getData(), static_cast<int>(bytes.getSize())))
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        return waitForBoundKeys();
    }

    // Renders without input until the previous preset's tails have died away (ten quiet blocks
    // in a row), so what a preset plays is its own.
    static bool settle()
    {
        juce::AudioBuffer<float> block(2, k_block);
        int quiet = 0;
        for (int i = 0; i < static_cast<int>(20.0 * k_rate / k_block) && quiet < 10; ++i)
        {
            juce::MidiBuffer none;
            processor->processBlock(block, none);
            quiet = block.getMagnitude(0, k_block) < 1.0e-4f ? quiet + 1 : 0;
        }
        return quiet >= 10;
    }

    struct Played
    {
        bool finite = true;
        float peak = 0.0f;
        double rms = 0.0;
        bool phraseRan = false;
    };

    // Holds the phrase key for the given seconds, then lets go and renders a short tail.
    static Played playPhraseA(double seconds)
    {
        Played played;
        double sumOfSquares = 0.0;
        juce::int64 count = 0;
        juce::AudioBuffer<float> block(2, k_block);
        const int held = static_cast<int>(seconds * k_rate / k_block);
        for (int i = 0; i < held + 20; ++i)
        {
            juce::MidiBuffer midi;
            if (i == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, k_phraseA, 1.0f), 0);
            if (i == held)
                midi.addEvent(juce::MidiMessage::noteOff(1, k_phraseA), 0);
            processor->processBlock(block, midi);
            played.phraseRan = played.phraseRan || processor->getPhrasePlayer().getPhraseIndexPlaying() == 0;
            for (int channel = 0; channel < 2; ++channel)
                for (int frame = 0; frame < k_block; ++frame)
                {
                    const float x = block.getSample(channel, frame);
                    played.finite = played.finite && std::isfinite(x);
                    played.peak = std::max(played.peak, std::abs(x));
                    sumOfSquares += static_cast<double>(x) * static_cast<double>(x);
                    ++count;
                }
            juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
        }
        played.rms = std::sqrt(sumOfSquares / static_cast<double>(std::max<juce::int64>(count, 1)));
        return played;
    }

    static inline std::unique_ptr<PluginAudioProcessor> processor;
};

TEST_F(FactoryPresetsTest, InitHoldsEveryParameterAtItsDefaultAndNoPhraseSteps)
{
    ASSERT_TRUE(load(Verod::Test::factoryPresetFolder().getChildFile("Basic/-INIT-.cvlp")));
    for (auto* parameter : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        ASSERT_NE(ranged, nullptr);
        EXPECT_FLOAT_EQ(ranged->getValue(), ranged->getDefaultValue()) << ranged->getParameterID();
    }
    for (int phrase = 0; phrase < 5; ++phrase)
        for (int step = 0; step < 16; ++step)
            EXPECT_EQ(processor->getPhraseStateHandler().getKeyStepMidiNote(phrase, step), Verod::Core::Phrase::Phrase::k_rest);
}

TEST_F(FactoryPresetsTest, EveryPresetLoadsAndPlaysItsFirstPhrase)
{
    const auto files = Verod::Test::factoryPresetFolder().findChildFiles(juce::File::findFiles, true, "*.cvlp");
    juce::StringArray categories;
    for (const auto& file : files)
        categories.addIfNotAlreadyThere(file.getParentDirectory().getFileName());
    // The default preset, and presets in a few categories besides it.
    EXPECT_GE(files.size(), 5);
    EXPECT_GE(categories.size(), 3) << categories.joinIntoString(", ");

    for (const auto& file : files)
    {
        const auto name = file.getRelativePathFrom(Verod::Test::factoryPresetFolder());
        SCOPED_TRACE(name);
        ASSERT_TRUE(load(file));
        bool hasNotes = false;
        for (int step = 0; step < 16; ++step)
            hasNotes = hasNotes || processor->getPhraseStateHandler().getKeyStepMidiNote(0, step) >= 0;
        EXPECT_EQ(hasNotes, ! name.contains("-INIT-")) << "every other preset shows a phrase";

        ASSERT_TRUE(settle());
        const auto played = playPhraseA(1.5);
        EXPECT_TRUE(played.finite);
        EXPECT_TRUE(played.phraseRan);
        EXPECT_LT(played.peak, 4.0f);
        if (hasNotes)
        {
            EXPECT_GT(played.rms, 1.0e-3);
        }
    }
}
} // namespace

// The factory presets on the demo bank a new user starts with, each phrase played through at
// the bank's own tempo and at the default one: none goes over -1 dBFS, so none clips on the way
// to a 24-bit file or an audio device.
namespace
{
constexpr float k_minusOneDecibel = 0.891251f;
constexpr std::array<int, 5> k_phraseNotes { 61, 63, 66, 68, 70 };

class FactoryPresetLevelsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The demo bank must be the only bank.
        Verod::Test::bankFolder().deleteRecursively();
        juce::ChildProcess tool;
        const auto bank = Verod::Test::bankFolder().getChildFile("Demo Voices.sbe");
        ASSERT_TRUE(tool.start(juce::StringArray { VEROD_DEMO_BANK_TOOL, bank.getFullPathName() }));
        tool.readAllProcessOutput();
        ASSERT_TRUE(bank.existsAsFile());

        processor = std::make_unique<PluginAudioProcessor>();
        processor->prepareToPlay(k_rate, k_block);
        ASSERT_TRUE(waitForKeys());
    }
    static void TearDownTestSuite()
    {
        processor.reset();
        Verod::Test::bankFolder().deleteRecursively();
    }

    static bool waitForKeys()
    {
        return Verod::Test::waitForSettledKeys(*processor);
    }

    // Holds the phrase's key for five seconds (every factory phrase has run through by then at
    // either tempo), lets go and plays one and a half seconds of its tail; returns the largest sample.
    static float peakOfPhrase(int note, Verod::Tools::OfflinePlayHead& playHead)
    {
        juce::AudioBuffer<float> block(2, k_block);
        float peak = 0.0f;
        const int held = static_cast<int>(5.0 * k_rate / k_block);
        const int total = held + static_cast<int>(1.5 * k_rate / k_block);
        for (int i = 0; i < total; ++i)
        {
            juce::MidiBuffer midi;
            if (i == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, note, 1.0f), 0);
            if (i == held)
                midi.addEvent(juce::MidiMessage::noteOff(1, note), 0);
            processor->processBlock(block, midi);
            playHead.advance(k_block);
            peak = std::max(peak, block.getMagnitude(0, k_block));
            juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
        }
        return peak;
    }

    static inline std::unique_ptr<PluginAudioProcessor> processor;
};
} // namespace

TEST_F(FactoryPresetLevelsTest, NoFactoryPhrasePeaksAboveMinusOneDecibelOnTheDemoBank)
{
    const auto files = Verod::Test::factoryPresetFolder().findChildFiles(juce::File::findFiles, true, "*.cvlp");
    ASSERT_FALSE(files.isEmpty());
    int phrasesPlayed = 0;
    for (const auto& file : files)
    {
        const auto name = file.getRelativePathFrom(Verod::Test::factoryPresetFolder());
        juce::MemoryBlock bytes;
        ASSERT_TRUE(file.loadFileAsData(bytes));
        ASSERT_TRUE(processor->loadStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()))) << name;
        ASSERT_TRUE(waitForKeys()) << name;
        for (int phrase = 0; phrase < static_cast<int>(k_phraseNotes.size()); ++phrase)
        {
            bool hasNotes = false;
            for (int step = 0; step < 16; ++step)
                hasNotes = hasNotes || processor->getPhraseStateHandler().getKeyStepMidiNote(phrase, step) >= 0;
            if (!hasNotes)
                continue;
            for (const double bpm : { 100.0, 120.0 })
            {
                Verod::Tools::OfflinePlayHead playHead(bpm, k_rate);
                processor->setPlayHead(&playHead);
                const float peak = peakOfPhrase(k_phraseNotes[static_cast<size_t>(phrase)], playHead);
                processor->setPlayHead(nullptr);
                ++phrasesPlayed;
                EXPECT_LT(peak, k_minusOneDecibel) << name << ", phrase " << phrase << " at " << bpm << " BPM: "
                                                   << juce::Decibels::gainToDecibels(peak) << " dBFS";
            }
        }
    }
    EXPECT_GT(phrasesPlayed, 0);
}
