#include "Plugin/PluginProcessor.h"
#include "Support/AudioThreadGuard.h"
#include "Support/PortDevice.h"
#include "Support/FixtureBank.h"
#include "Support/ProcessorFixtures.h"
#include "Support/SettledKeys.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// The instrument is stereo, but the framework's player hands it the block with the device's
// channels, whatever layout it accepted: a JACK server with one playback port, or the app's
// ports connected and disconnected in a patchbay while it plays (the JACK device then restarts
// its callback with the ports still connected). It plays on every channel it gets: one gets
// left and right folded together, channels past the second stay silent.
namespace
{
using Verod::Plugin::PluginAudioProcessor;
using Verod::Test::PortDevice;
using Verod::Testing::AudioThreadGuard;

constexpr double k_rate = 48000.0;
constexpr int k_period = 480;
constexpr int k_mostPorts = 3;
constexpr int k_note = 52;
constexpr int k_keys = 14;
constexpr float k_pan = -60.0f;

double rms(const float* samples, int frames)
{
    double sum = 0.0;
    for (int frame = 0; frame < frames; ++frame)
        sum += static_cast<double>(samples[frame]) * static_cast<double>(samples[frame]);
    return std::sqrt(sum / frames);
}

double decibels(double gain) { return 20.0 * std::log10(std::max(gain, 1.0e-10)); }

class ProcessorChannelsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Fourteen tones longer than any performance here: a held key sounds at one level.
        auto spec = Verod::Test::makeBankDescription(14);
        for (auto& sample : spec.Samples)
            sample.Extra = { { "key", "{root: C, scale: major}" }, { "percussive", "false" } };
        // Another suite of this binary may have left its bank here: this one must be the only bank.
        Verod::Test::bankFolder().deleteRecursively();
        Verod::Test::installBank(Verod::Test::FixtureBank::fromDescription(spec, Verod::Test::monoSine16(440.0, k_rate, static_cast<int>(4.0 * k_rate))),
                                 "Channels.sbe");
    }

    static void TearDownTestSuite() { Verod::Test::bankFolder().deleteRecursively(); }

    static std::unique_ptr<PluginAudioProcessor> makeProcessor()
    {
        auto made = std::make_unique<PluginAudioProcessor>();
        // Dry only: the sound of each block is the voices', not an effect's tail from before.
        made->getParameterManager().setValue("dry", 100.0f, true);
        made->getParameterManager().setValue("wet", 0.0f, true);
        // Every key panned to the left: a fold that takes one channel only is louder or quieter
        // than the mean of both.
        for (int key = 0; key < k_keys; ++key)
            made->getParameterManager().setValue("pan_" + juce::String(key), k_pan, true);
        return made;
    }
};

// Played through the framework's player, from the first callback and across connection changes
// while a key is held: no channel the device has is left silent, none past the second sounds,
// and one channel sounds as the mean of left and right (not their sum, nor one of them).
TEST_F(ProcessorChannelsTest, PlaysOnEveryChannelTheDeviceHandsIt)
{
    struct Case
    {
        const char* label;
        std::vector<int> connectedPorts;
    };
    const Case cases[] = {
        { "one port", { 1 } },
        { "three ports", { 3 } },
        { "two ports, disconnected and connected while a key is held", { 2, 1, 2, 3, 1, 2 } },
    };
    constexpr int k_cyclesPerStretch = 30;
    // The first cycles of a stretch: the new preparation's glides settle.
    constexpr int k_settlingCycles = 10;
    for (const auto& test : cases)
    {
        auto processor = makeProcessor();
        PortDevice device(k_mostPorts, k_period, k_period, k_rate);
        device.connected = test.connectedPorts.front();
        juce::AudioProcessorPlayer player;
        player.setProcessor(processor.get());
        device.start(&player);
        ASSERT_TRUE(Verod::Test::waitForSettledKeys(*processor)) << test.label;
        processor->getMidiKeyboardState().noteOn(1, k_note, 1.0f);

        std::vector<double> stereoLevels;
        std::vector<double> monoLevels;
        for (size_t stretch = 0; stretch < test.connectedPorts.size(); ++stretch)
        {
            const int ports = test.connectedPorts[stretch];
            if (stretch > 0)
                device.changeConnections(ports);
            std::vector<double> levels(k_mostPorts, 0.0);
            std::vector<float> loudest(k_mostPorts, 0.0f);
            for (int cycle = 0; cycle < k_cyclesPerStretch; ++cycle)
            {
                // What a port's buffer may hold from before.
                for (int channel = 0; channel < k_mostPorts; ++channel)
                    juce::FloatVectorOperations::fill(device.ports.getWritePointer(channel), 0.75f, k_period);
                device.cycle(k_period);
                if (cycle < k_settlingCycles)
                    continue;
                for (int channel = 0; channel < ports; ++channel)
                {
                    const float* port = device.ports.getReadPointer(channel);
                    levels[static_cast<size_t>(channel)] = std::max(levels[static_cast<size_t>(channel)], rms(port, k_period));
                    loudest[static_cast<size_t>(channel)] = std::max(loudest[static_cast<size_t>(channel)],
                                                                     juce::FloatVectorOperations::findMaximum(port, k_period));
                }
            }
            const auto where = juce::String(test.label) + ", stretch " + juce::String(static_cast<int>(stretch)) + " with "
                             + juce::String(ports) + " port(s)";
            for (int channel = 0; channel < std::min(ports, 2); ++channel)
                EXPECT_GT(decibels(levels[static_cast<size_t>(channel)]), -40.0) << where << ": channel " << channel << " is silent";
            for (int channel = 2; channel < ports; ++channel)
                EXPECT_EQ(loudest[static_cast<size_t>(channel)], 0.0f) << where << ": channel " << channel << " sounds";
            // Left and right are the same tone at two levels: their mean's level is the mean of theirs.
            if (ports == 1)
                monoLevels.push_back(levels[0]);
            else
                stereoLevels.push_back(0.5 * (levels[0] + levels[1]));
            if (ports > 1)
            {
                EXPECT_GT(decibels(levels[0]) - decibels(levels[1]), 3.0) << where << ": the sound is not panned to the left";
            }
        }
        if (!monoLevels.empty() && !stereoLevels.empty())
        {
            EXPECT_NEAR(decibels(monoLevels.front()), decibels(stereoLevels.front()), 1.0) << test.label;
        }

        processor->getMidiKeyboardState().noteOff(1, k_note, 0.0f);
        device.stop();
        player.setProcessor(nullptr);
    }
}

// Called directly, as a host may, with whatever the buffer held before: any channel count, also
// one the preparation never saw, and any block size, allocate nothing on the audio thread, sound
// on the first two channels and leave the rest silent.
TEST_F(ProcessorChannelsTest, AnyChannelCountAndBlockSizeAllocatesNothing)
{
    if (!AudioThreadGuard::isAvailable())
        GTEST_SKIP() << AudioThreadGuard::unavailableReason();
    auto processor = makeProcessor();
    processor->prepareToPlay(k_rate, k_period);
    ASSERT_TRUE(Verod::Test::waitForSettledKeys(*processor));

    // Forty channels: past the framework's room for a buffer's channel list without allocating.
    constexpr int k_manyChannels = 40;
    juce::AudioBuffer<float> storage(k_manyChannels, 4 * k_period);
    juce::MidiBuffer midi;
    midi.ensureSize(256);
    int blocks = 0;
    for (const int channels : { 2, 1, 0, 3, k_manyChannels, 2 })
        for (const int frames : { k_period / 3, k_period, 3 * k_period + 7 })
        {
            juce::AudioBuffer<float> block(storage.getArrayOfWritePointers(), channels, frames);
            for (int channel = 0; channel < channels; ++channel)
                juce::FloatVectorOperations::fill(block.getWritePointer(channel), 0.75f, frames);
            if (blocks++ == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, k_note, 1.0f), 0);
            AudioThreadGuard::clear();
            {
                const AudioThreadGuard::Scope audio;
                processor->processBlock(block, midi);
            }
            const auto findings = AudioThreadGuard::findings();
            const auto heap = std::count_if(findings.begin(), findings.end(), [](const AudioThreadGuard::Finding& finding)
            {
                return finding.kind == AudioThreadGuard::Kind::Allocation || finding.kind == AudioThreadGuard::Kind::Free;
            });
            EXPECT_EQ(heap, 0) << channels << " channels, " << frames << " frames\n" << AudioThreadGuard::describeAll();
            midi.clear();
            // The first blocks, with two channels, let the note start.
            for (int channel = 0; channel < (blocks > 3 ? std::min(channels, 2) : 0); ++channel)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax(block.getReadPointer(channel), frames);
                EXPECT_GT(range.getEnd(), 0.01f) << channels << " channels, " << frames << " frames: channel " << channel << " is silent";
                EXPECT_LT(range.getEnd(), 0.75f) << channels << " channels, " << frames << " frames: channel " << channel << " kept what it held";
            }
            for (int channel = 2; channel < channels; ++channel)
                EXPECT_EQ(block.getMagnitude(channel, 0, frames), 0.0f) << channels << " channels, " << frames << " frames: channel " << channel;
        }
}
} // namespace
