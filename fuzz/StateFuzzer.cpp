// A host state or preset through the real processor, playing a small bank so the loaded values
// reach the audio: the state load, then a few blocks with a note held. The output must stay finite whatever the state held.

#include "FuzzScratch.h"
#include "Plugin/PluginProcessor.h"
#include "Support/FixtureBank.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
using Verod::Plugin::PluginAudioProcessor;

constexpr double k_rate = 48000.0;
constexpr int k_block = 256;
constexpr int k_blocks = 6;
constexpr int k_keys = 14; // a bank holds at least fourteen samples
// Short samples prepare in well under a second; a sanitizer build beside others takes longer.
constexpr double k_prepareTimeoutMs = 60000.0;

std::unique_ptr<PluginAudioProcessor> s_processor;

void writeBank()
{
    auto description = Verod::Test::makeBankDescription(k_keys);
    for (auto& sample : description.Samples)
        sample.Extra = {{"key", "{root: C, scale: major}"}, {"percussive", "false"}};
    Verod::Test::WavDescription wav;
    wav.NumFrames = 4800;
    wav.SampleRate = k_rate;
    const auto folder = PluginAudioProcessor::getDataDirectory().getChildFile("Content").getChildFile("Kits");
    folder.createDirectory();
    Verod::Test::FixtureBank::fromDescription(description, wav).writeTo(folder.getChildFile("Fuzz.sbe"));
}

bool waitForPreparedKeys(PluginAudioProcessor& processor)
{
    for (const double deadline = juce::Time::getMillisecondCounterHiRes() + k_prepareTimeoutMs;
         juce::Time::getMillisecondCounterHiRes() < deadline;)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        bool all = true;
        for (size_t key = 0; key < k_keys; ++key)
            all = all && processor.getSampler().isAssignedSamplePrepared(processor.getMidiNoteFromSampleKeyIndex(key));
        if (all)
            return true;
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Folders of our own under a fresh HOME: nothing of a real user is read or written.
    const auto home = Fuzz::scratchFolder().getChildFile("home");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv("XDG_CONFIG_HOME");
    juce::MessageManager::getInstance();
    writeBank();
    s_processor = std::make_unique<PluginAudioProcessor>();
    // libFuzzer ends with exit(): the processor's worker threads must stop before the globals
    // they read are destroyed.
    std::atexit([] { s_processor.reset(); });
    s_processor->prepareToPlay(k_rate, k_block);
    if (!waitForPreparedKeys(*s_processor))
    {
        std::fprintf(stderr, "the fixture bank's keys were never prepared\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return 0;
    auto& processor = *s_processor;
    if (!processor.loadStateInformation(data, static_cast<int>(size)))
        return 0;
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);

    juce::AudioBuffer<float> block(2, k_block);
    const int note = processor.getMidiNoteFromSampleKeyIndex(size % k_keys);
    for (int i = 0; i < k_blocks; ++i)
    {
        juce::MidiBuffer midi;
        if (i == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, note, 1.0f), 0);
        if (i == k_blocks - 1)
            midi.addEvent(juce::MidiMessage::noteOff(1, note), 0);
        processor.processBlock(block, midi);
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            for (int frame = 0; frame < k_block; ++frame)
                if (!std::isfinite(block.getSample(channel, frame)))
                    std::abort();
    }
    return 0;
}
