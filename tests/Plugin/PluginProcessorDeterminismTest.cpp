#include "Plugin/PluginProcessor.h"
#include "Support/FixtureBank.h"
#include "Support/ProcessorFixtures.h"
#include "Support/SettledKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

// The whole instrument renders the same MIDI with the same factory preset to the same bytes,
// however the message thread runs beside the blocks: what it plays never waits for that thread.
namespace
{
using Verod::Plugin::PluginAudioProcessor;

constexpr double k_rate = 48000.0;
constexpr int k_block = 480;

enum class Pace
{
    Never,
    EveryBlock,
    RealTime
};

class DeterminismTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        auto spec = Verod::Test::makeBankDescription(14);
        Verod::Test::installBank(Verod::Test::FixtureBank::fromDescription(spec, Verod::Test::monoSine16(220.0, k_rate, static_cast<int>(k_rate))),
                                 "Fixture.sbe");
    }

    static bool waitForBoundKeys(PluginAudioProcessor& processor)
    {
        return Verod::Test::waitForSettledKeys(processor);
    }

    // A fresh instrument with the preset loaded plays the phrase key, lets go (its LFOs' values
    // are restored), plays a key, then the phrase again, released late in the render.
    static juce::AudioBuffer<float> render(const juce::File& preset, Pace pace)
    {
        PluginAudioProcessor processor;
        juce::MemoryBlock bytes;
        if (!preset.loadFileAsData(bytes) || !processor.loadStateInformation(bytes.getData(), static_cast<int>(bytes.getSize())))
            return {};
        processor.prepareToPlay(k_rate, k_block);
        if (!waitForBoundKeys(processor))
            return {};

        struct Event
        {
            double seconds;
            int note;
            bool on;
        };
        const Event events[] = { { 0.0, 61, true },  { 1.25, 61, false }, { 1.3, 52, true },
                                 { 1.7, 52, false }, { 1.75, 61, true },  { 2.4, 61, false } };
        constexpr double k_seconds = 3.0;
        const int total = static_cast<int>(k_seconds * k_rate);
        juce::AudioBuffer<float> out(2, total);
        juce::AudioBuffer<float> block(2, k_block);
        for (int start = 0; start < total; start += k_block)
        {
            juce::MidiBuffer midi;
            for (const auto& event : events)
                if (const int at = static_cast<int>(event.seconds * k_rate); at >= start && at < start + k_block)
                    midi.addEvent(event.on ? juce::MidiMessage::noteOn(1, event.note, 1.0f) : juce::MidiMessage::noteOff(1, event.note),
                                  at - start);
            processor.processBlock(block, midi);
            for (int channel = 0; channel < 2; ++channel)
                out.copyFrom(channel, start, block, channel, 0, k_block);
            if (pace != Pace::Never)
                juce::MessageManager::getInstance()->runDispatchLoopUntil(pace == Pace::RealTime ? 10 : 1);
        }
        return out;
    }

    static bool sameBytes(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            if (std::memcmp(a.getReadPointer(channel), b.getReadPointer(channel), sizeof(float) * static_cast<size_t>(a.getNumSamples())) != 0)
                return false;
        return true;
    }
};

TEST_F(DeterminismTest, SameBytesWhateverTheMessageThreadDoes)
{
    // Presets whose phrase moves a mix or a cutoff, one of them with a reordered effect chain.
    const char* presets[] = { "Phrases/Rising Arp.cvlp", "Phrases/Gated Chop.cvlp", "Spaces/Plate Echoes.cvlp",
                              "Spaces/Flanged Hall.cvlp" };
    for (const auto* name : presets)
    {
        SCOPED_TRACE(name);
        const auto file = Verod::Test::factoryPresetFolder().getChildFile(name);
        ASSERT_TRUE(file.existsAsFile());
        const auto never = render(file, Pace::Never);
        ASSERT_GT(never.getNumSamples(), 0);
        ASSERT_GT(never.getMagnitude(0, never.getNumSamples()), 0.01f);
        EXPECT_TRUE(sameBytes(never, render(file, Pace::EveryBlock))) << "the message thread runs after every block";
        EXPECT_TRUE(sameBytes(never, render(file, Pace::RealTime))) << "the message thread runs at real-time pace";
    }
}
} // namespace
