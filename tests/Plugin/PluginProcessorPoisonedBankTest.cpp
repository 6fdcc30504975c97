#include "Plugin/PluginProcessor.h"
#include "Support/FixtureBank.h"
#include "Support/ProcessorFixtures.h"
#include "Support/SettledKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// A bank whose first sample holds a few values near the float limit: playing it must not silence
// the instrument for the notes after it.
namespace
{
using Verod::Plugin::PluginAudioProcessor;

constexpr double k_rate = 48000.0;
constexpr int k_block = 480;
constexpr int k_keys = 14;

class PoisonedBankTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        auto spec = Verod::Test::makeBankDescription(k_keys);
        for (auto& sample : spec.Samples)
            sample.Extra = { { "key", "{root: C, scale: major}" }, { "percussive", "false" } };
        auto wav = Verod::Test::monoSine16(440.0, k_rate, static_cast<int>(k_rate));
        wav.BitsPerSample = 32;
        auto poisoned = wav;
        poisoned.Value = [tone = wav.Value](int channel, int frame) { return frame >= 1000 && frame < 1004 ? 1e37f : tone(channel, frame); };

        // Another suite of this binary may have left its bank here: this one must be the only bank.
        Verod::Test::bankFolder().deleteRecursively();
        Verod::Test::FixtureBank::fromDescription(spec, wav)
            .setEntry(spec.Samples.front().Audio, Verod::Test::makeWav(poisoned))
            .writeTo(Verod::Test::bankFolder().getChildFile("Poisoned.sbe"));
    }

    static void TearDownTestSuite() { Verod::Test::bankFolder().deleteRecursively(); }

    void SetUp() override
    {
        processor = std::make_unique<PluginAudioProcessor>();
        processor->prepareToPlay(k_rate, k_block);
        ASSERT_TRUE(waitForPreparedKeys());
    }

    bool waitForPreparedKeys()
    {
        return Verod::Test::waitForSettledKeys(*processor, static_cast<size_t>(k_keys));
    }

    // Holds one note for `seconds`, then releases it; returns what was rendered while it was held.
    juce::AudioBuffer<float> playNote(int note, double seconds)
    {
        const int total = static_cast<int>(seconds * k_rate);
        juce::AudioBuffer<float> out(2, total);
        juce::AudioBuffer<float> block(2, k_block);
        for (int start = 0; start < total; start += k_block)
        {
            juce::MidiBuffer midi;
            if (start == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, note, 1.0f), 0);
            if (start + k_block >= total)
                midi.addEvent(juce::MidiMessage::noteOff(1, note), k_block - 1);
            processor->processBlock(block, midi);
            for (int channel = 0; channel < 2; ++channel)
                out.copyFrom(channel, start, block, channel, 0, std::min(k_block, total - start));
        }
        return out;
    }

    std::unique_ptr<PluginAudioProcessor> processor;
};

bool allFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(channel, i)))
                return false;
    return true;
}

TEST_F(PoisonedBankTest, NotesAfterThePoisonedSampleStillSound)
{
    // Every key in turn, so whichever key holds sample 1 plays before most of the others.
    for (size_t key = 0; key < k_keys; ++key)
    {
        const auto out = playNote(processor->getMidiNoteFromSampleKeyIndex(key), 0.3);
        ASSERT_TRUE(allFinite(out)) << "key " << key;
        const int settled = static_cast<int>(0.1 * k_rate);
        const float level = out.getRMSLevel(0, settled, out.getNumSamples() - settled);
        EXPECT_GT(juce::Decibels::gainToDecibels(level, -200.0f), -40.0f) << "key " << key;
    }
}
} // namespace
