#include "Parameters/DelayParamSet.h"
#include "Plugin/Constants.h"
#include "Plugin/PluginProcessor.h"
#include "Support/FixtureBank.h"
#include "Support/ProcessorFixtures.h"
#include "Support/SettledKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

// What reaches the output stays within what the instrument makes: at every rate a device or a
// host may run, whatever the cuts and their phrase LFOs ask, and whatever a chain that ran away
// would make.
namespace
{
using Verod::Plugin::PluginAudioProcessor;

constexpr int k_heldKey = 48;
constexpr int k_phraseKey = 61;

// The rates devices offer, from the lowest the application accepts; the highest, 384 kHz, plays
// in the test of the cuts below.
constexpr std::array<double, 12> k_rates { 8000.0,  11025.0, 16000.0, 22050.0, 24000.0,  32000.0,
                                           37000.0, 44100.0, 88200.0, 96000.0, 176400.0, 192000.0 };
constexpr double k_referenceRate = 48000.0;

// The blocks a host hands at a rate: 10 ms.
int blockAt(double rate)
{
    return static_cast<int>(rate / 100.0);
}

struct Played
{
    float peak = 0.0f;
};

class ProcessorBoundedOutputTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Another suite of this binary may have left its bank here: this one must be the only bank.
        Verod::Test::bankFolder().deleteRecursively();
        Verod::Test::installBank(Verod::Test::FixtureBank::fromDescription(Verod::Test::makeBankDescription(14),
                                                                           Verod::Test::monoSine16(220.0, k_referenceRate, 48000)),
                                 "Rates.sbe");
        processor = std::make_unique<PluginAudioProcessor>();
        processor->getStateInformation(defaults);
    }
    static void TearDownTestSuite()
    {
        processor.reset();
        Verod::Test::bankFolder().deleteRecursively();
    }

    static bool prepare(double rate)
    {
        processor->prepareToPlay(rate, blockAt(rate));
        return Verod::Test::waitForSettledKeys(*processor);
    }

    static bool load(const juce::MemoryBlock& state)
    {
        if (!processor->loadStateInformation(state.getData(), static_cast<int>(state.getSize())))
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        return Verod::Test::waitForSettledKeys(*processor);
    }

    static void set(const juce::String& id, float normalised)
    {
        processor->getParameterManager().setNormValue(id, normalised, true);
    }

    // A sample key and the first phrase's key held from the first block, as a host hands them;
    // the largest magnitude of what played.
    static Played play(double rate, double seconds)
    {
        const int block = blockAt(rate);
        juce::AudioBuffer<float> buffer(2, block);
        Played played;
        const int blocks = static_cast<int>(seconds * rate) / block;
        for (int i = 0; i < blocks; ++i)
        {
            juce::MidiBuffer midi;
            if (i == 0)
            {
                midi.addEvent(juce::MidiMessage::noteOn(1, k_heldKey, 1.0f), 0);
                midi.addEvent(juce::MidiMessage::noteOn(1, k_phraseKey, 1.0f), 0);
            }
            processor->processBlock(buffer, midi);
            played.peak = std::max(played.peak, buffer.getMagnitude(0, block));
        }
        return played;
    }

    // Lets go of both keys and plays on while they fade; the next state loaded clears the effects.
    static void release(double rate)
    {
        const int block = blockAt(rate);
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOff(1, k_heldKey), 0);
        midi.addEvent(juce::MidiMessage::noteOff(1, k_phraseKey), 0);
        for (int i = 0; i < static_cast<int>(0.3 * rate) / block; ++i)
        {
            processor->processBlock(buffer, midi);
            midi.clear();
        }
    }

    static inline std::unique_ptr<PluginAudioProcessor> processor;
    static inline juce::MemoryBlock defaults;
};

// The default state and every factory preset, each played at every rate: as loud as at 48 kHz
// within a few dB below it and within half a dB above it, never silent where 48 kHz sounds, never
// at full scale.
TEST_F(ProcessorBoundedOutputTest, DefaultsAndFactoryPresetsPlayAtEveryRateAsAt48kHz)
{
    struct State
    {
        juce::String name;
        juce::MemoryBlock bytes;
    };
    // The default preset holds every parameter at its default.
    std::vector<State> states;
    for (const auto& file : Verod::Test::factoryPresetFolder().findChildFiles(juce::File::findFiles, true, "*.cvlp"))
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(file.loadFileAsData(bytes));
        states.push_back({ file.getRelativePathFrom(Verod::Test::factoryPresetFolder()), bytes });
    }
    ASSERT_GE(states.size(), 6u);

    constexpr double seconds = 0.5;
    // Below 48 kHz the band a rate drops takes part of the sound with it; above, the same sound
    // plays (every preset within 0.15 dB), and a level that grows with the rate shows.
    constexpr float k_belowReferenceDb = 4.0f;
    constexpr float k_aboveReferenceDb = 0.5f;
    const auto peaksAt = [&](double rate) {
        std::vector<float> peaks;
        EXPECT_TRUE(prepare(rate)) << rate;
        for (const auto& state : states)
        {
            EXPECT_TRUE(load(state.bytes)) << state.name;
            peaks.push_back(play(rate, seconds).peak);
            release(rate);
        }
        return peaks;
    };

    const auto reference = peaksAt(k_referenceRate);
    for (std::size_t s = 0; s < states.size(); ++s)
        ASSERT_GT(reference[s], 0.05f) << states[s].name << " sounds at 48 kHz";

    for (const double rate : k_rates)
    {
        const auto peaks = peaksAt(rate);
        for (std::size_t s = 0; s < states.size(); ++s)
        {
            const float db = juce::Decibels::gainToDecibels(peaks[s] / reference[s], -200.0f);
            EXPECT_LT(std::abs(db), rate > k_referenceRate ? k_aboveReferenceDb : k_belowReferenceDb)
                << states[s].name << " at " << rate << " Hz: " << db << " dB from its peak at 48 kHz";
            EXPECT_LT(peaks[s], 1.0f) << states[s].name << " at " << rate << " Hz";
        }
    }
}

// At any rate, the global cuts and the phrase's LFOs on them at the ends of their ranges keep
// the sound within the level it has with them open.
TEST_F(ProcessorBoundedOutputTest, CutsAtTheirEndsStayBoundedAtAnyRate)
{
    std::vector<double> rates { 8000.0, 384000.0 };
    std::mt19937 random(73);
    // Even over octaves, so the rates below 48 kHz, where the cuts' range passes half the rate,
    // get their share.
    std::uniform_real_distribution<double> anyOctave(std::log2(8000.0), std::log2(384000.0));
    for (int i = 0; i < 6; ++i)
        rates.push_back(std::round(std::exp2(anyOctave(random))));

    struct Ends
    {
        const char* label;
        float loPass, hiPass; // the parameters' positions
        float loPassLfo, hiPassLfo; // the phrase's LFOs on them, or below 0 for off
    };
    const Ends ends[] {
        { "both open", 1.0f, 0.0f, -1.0f, -1.0f },
        { "high-pass at its top", 1.0f, 0.99f, -1.0f, -1.0f },
        { "the phrase opens both cuts to their tops", 0.5f, 0.4f, 1.0f, 1.0f },
        { "the phrase closes the low-pass, the high-pass at its top", 1.0f, 0.99f, 0.0f, -1.0f },
    };

    ASSERT_TRUE(load(defaults));
    const auto peaksAt = [&](double rate) {
        std::vector<float> peaks;
        EXPECT_TRUE(prepare(rate)) << rate;
        for (const auto& e : ends)
        {
            set("global_lo_pass", e.loPass);
            set("global_hi_pass", e.hiPass);
            set("hiCut_0", e.loPassLfo >= 0.0f ? 1.0f : 0.0f);
            set("loCut_0", e.hiPassLfo >= 0.0f ? 1.0f : 0.0f);
            Verod::Test::setFlatLfo(*processor, 0, Verod::Plugin::Constants::HICUT_LFO_ID, std::max(e.loPassLfo, 0.0f));
            Verod::Test::setFlatLfo(*processor, 0, Verod::Plugin::Constants::LOCUT_LFO_ID, std::max(e.hiPassLfo, 0.0f));
            peaks.push_back(play(rate, 0.3).peak);
            release(rate);
        }
        return peaks;
    };

    const auto reference = peaksAt(k_referenceRate);
    for (const double rate : rates)
    {
        const auto peaks = peaksAt(rate);
        for (std::size_t i = 0; i < std::size(ends); ++i)
        {
            // The defaults peak near -9 dBFS at 48 kHz; a cut adds a little at its corner at most.
            EXPECT_LT(peaks[i], 0.7f) << ends[i].label << " at " << rate << " Hz";
            // Where the tone passes at 48 kHz it passes here, not silenced as a chain that ran away.
            if (reference[i] > 0.05f)
            {
                EXPECT_GT(peaks[i], 0.5f * reference[i]) << ends[i].label << " at " << rate << " Hz";
            }
        }
    }
}
} // namespace

// The last guard after the output gain: a chain that runs away, here a delay whose echoes come
// back ten times louder, is silenced before it passes any level the instrument makes, and
// cleared, so the key plays again instead of tripping the guard for good.
namespace
{
class ProcessorRunawayGuardTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Verod::Test::bankFolder().deleteRecursively();
        Verod::Test::installBank(Verod::Test::FixtureBank::fromDescription(Verod::Test::makeBankDescription(14),
                                                                           Verod::Test::monoSine16(220.0, k_referenceRate, 48000)),
                                 "Runaway.sbe");
        processor = std::make_unique<PluginAudioProcessor>();
        processor->prepareToPlay(k_referenceRate, blockAt(k_referenceRate));
        ASSERT_TRUE(Verod::Test::waitForSettledKeys(*processor));
    }
    static void TearDownTestSuite()
    {
        processor.reset();
        Verod::Test::bankFolder().deleteRecursively();
    }

    static inline std::unique_ptr<PluginAudioProcessor> processor;
};

TEST_F(ProcessorRunawayGuardTest, OutputFarBeyondAnyLevelIsSilencedAndTheChainCleared)
{
    auto* delay = static_cast<DelayParamSet*>(processor->getDspParameterSet("Delay"));
    ASSERT_NE(delay, nullptr);
    auto& parameters = processor->getParameterManager();
    parameters.setValue(delay->m_power.id, 1.0f, true);
    parameters.setValue(delay->m_mix.id, 100.0f, true);
    const int block = blockAt(k_referenceRate);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    processor->processBlock(buffer, midi);
    // Past the parameter's range, straight to the effect, once the block took the settings in: no
    // setting reaches this.
    delay->m_feedback.callback(1000.0f);
    midi.addEvent(juce::MidiMessage::noteOn(1, k_heldKey, 1.0f), 0);
    float loudest = 0.0f;
    int silencedAt = -1, soundsAgainAt = -1;
    for (int i = 0; i < static_cast<int>(0.9 * k_referenceRate) / block; ++i)
    {
        processor->processBlock(buffer, midi);
        midi.clear();
        const float peak = buffer.getMagnitude(0, block);
        loudest = std::max(loudest, peak);
        if (silencedAt < 0 && i > 10 && peak == 0.0f)
            silencedAt = i;
        if (silencedAt >= 0 && soundsAgainAt < 0 && peak > 0.01f)
            soundsAgainAt = i;
    }
    EXPECT_LT(loudest, 1.0e6f);
    EXPECT_GE(silencedAt, 0) << "the echoes ran away and were silenced";
    EXPECT_GE(soundsAgainAt, 0) << "the key sounds again once the chain is cleared";
}
} // namespace
