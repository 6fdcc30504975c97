#include "Plugin/PluginProcessor.h"
#include "Support/FixtureBank.h"
#include "Support/ProcessorFixtures.h"
#include "Support/SettledKeys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

// Assignments and bank changes on the message thread race the audio thread's blocks and a rate
// change; then the processor goes with voices still being built.
namespace
{
using Verod::Plugin::PluginAudioProcessor;

constexpr int k_block = 480;
constexpr int k_whiteKeys[] { 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71 };

void writeBanks()
{
    const auto wav = Verod::Test::monoSine16(440.0, 48000.0, 24000);
    const auto folder = Verod::Test::bankFolder();
    Verod::Test::FixtureBank::fromDescription(Verod::Test::makeBankDescription(16), wav).writeTo(folder.getChildFile("One.sbe"));
    Verod::Test::FixtureBank::fromDescription(Verod::Test::makeBankDescription(14), wav).writeTo(folder.getChildFile("Two.sbe"));
}

// Runs the message loop until the condition holds; false after the timeout.
template <typename Condition>
bool dispatchUntil(Condition condition, double timeoutMs = Verod::Test::k_prepareTimeoutMs)
{
    for (const double deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs; !condition();)
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

// Every key settled on its latest assignment: a voice built for an earlier one may stand in
// while that is still queued on the sampler's worker, which swaps it out (silencing any note it
// plays) as soon as the queued one is built.
bool waitForKeys(PluginAudioProcessor& processor)
{
    return dispatchUntil([&processor] { return Verod::Test::keysSettled(processor); });
}

// Runs every message posted before now, and those they post in turn up to a few rounds.
void runPostedMessages()
{
    for (int round = 0; round < 4; ++round)
    {
        bool reached = false;
        juce::MessageManager::callAsync([&reached] { reached = true; });
        dispatchUntil([&reached] { return reached; });
    }
}

float peakOfNote(PluginAudioProcessor& processor, int note)
{
    juce::AudioBuffer<float> block(2, k_block);
    float peak = 0.0f;
    for (int i = 0; i < 30; ++i)
    {
        juce::MidiBuffer midi;
        if (i == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, note, 1.0f), 0);
        if (i == 10)
            midi.addEvent(juce::MidiMessage::noteOff(1, note), 0);
        processor.processBlock(block, midi);
        if (i >= 4 && i < 10)
            peak = std::max(peak, block.getMagnitude(0, k_block));
    }
    return peak;
}

TEST(ProcessorBindingThreadTest, AssignmentsBankChangesAndRateChangesWhileBlocksRender)
{
    writeBanks();
    auto processor = std::make_unique<PluginAudioProcessor>();
    processor->prepareToPlay(48000.0, k_block);
    ASSERT_TRUE(waitForKeys(*processor));
    const auto banks = processor->getSampleIds();
    ASSERT_EQ(banks.size(), 2u);
    auto& parameters = processor->getParameterManager();
    parameters.setValue("dry", 100.0f, true);
    parameters.setValue("wet", 0.0f, true);
    parameters.setValue("volume_3", -12.0f, true);

    std::atomic<bool> stop { false };
    std::atomic<int> blocksDone { 0 };
    std::thread audio { [&]
                        {
                            juce::AudioBuffer<float> block(2, k_block);
                            for (int i = 0; !stop.load(); ++i)
                            {
                                juce::MidiBuffer midi;
                                const int note = k_whiteKeys[i % 14];
                                midi.addEvent(juce::MidiMessage::noteOn(1, note, 1.0f), 0);
                                midi.addEvent(juce::MidiMessage::noteOff(1, note), k_block / 2);
                                // The host never overlaps the two, so the rate changes between blocks.
                                if (i == 40)
                                    processor->prepareToPlay(44100.0, k_block);
                                processor->processBlock(block, midi);
                                blocksDone.store(i + 1);
                            }
                        } };

    juce::Random random { 7 };
    int callbacks = 0;
    for (int round = 0; round < 60 || blocksDone.load() < 80; ++round)
    {
        processor->assignSample(k_whiteKeys[random.nextInt(14)], 1 + random.nextInt(14), [&callbacks](bool) { ++callbacks; });
        if (round % 15 == 14)
            processor->getSampleBankManager().setActiveSampleBank(banks[static_cast<size_t>(round / 15) % 2]);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    stop = true;
    audio.join();

    ASSERT_TRUE(waitForKeys(*processor));
    // On a loaded machine every assignment above may be overtaken by a later one or a bank change
    // before the worker reaches it, and an overtaken one reports nothing. Two made after the race,
    // one of them sure to differ from what the key holds, complete and report (the worker posts
    // the report after the key is settled).
    int reported = 0;
    for (const int sample : { 3, 4 })
    {
        processor->assignSample(k_whiteKeys[0], sample, [&reported](bool) { ++reported; });
        ASSERT_TRUE(waitForKeys(*processor));
    }
    EXPECT_TRUE(dispatchUntil([&reported] { return reported > 0; }, 60000.0)) << "no assignment after the race reported";

    // The rate change rebuilt every voice; key 3 keeps its -12 dB against key 4 at 0 dB.
    processor->prepareToPlay(96000.0, k_block);
    ASSERT_TRUE(waitForKeys(*processor));
    const float quiet = peakOfNote(*processor, 53);
    const float loud = peakOfNote(*processor, 55);
    ASSERT_GT(loud, 0.05f);
    EXPECT_NEAR(quiet / loud, std::pow(10.0f, -12.0f / 20.0f), 0.05f);

    // Voices still being built when the processor goes: their completions find it gone.
    for (int i = 0; i < 14; ++i)
        processor->assignSample(k_whiteKeys[i], 14 - i, [&callbacks](bool) { ++callbacks; });
    processor->getSampleBankManager().setActiveSampleBank(banks[0]);
    processor.reset();
    runPostedMessages();
}
} // namespace
