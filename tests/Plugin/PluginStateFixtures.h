/*
 * Supplies state tests with a processor whose saved state is a serialized ValueTree, a scratch
 * folder on disk and two ways of running the JUCE message loop. Bytes written by
 * getStateInformation can be handed back to setStateInformation, which swaps the whole tree and
 * counts the call. The pump functions drive the MessageManager singleton, so they belong on the
 * message thread.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace Verod::Plugin::Testing
{

// Stands in for the instrument's processor: one parameter in a "verod_state" tree, whose
// bytes are the host state, restored the way the real processor restores it.
class FakeStateProcessor : public juce::AudioProcessor
{
public:
    FakeStateProcessor()
        : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
          parameters(*this, nullptr, "verod_state", createLayout())
    {
    }

    // Sets a plain property on the tree, not the "level" parameter, so no parameter change is
    // involved.
    void setGain(float value) { parameters.state.setProperty("test_gain", value, nullptr); }
    float getGain() const { return parameters.state.getProperty("test_gain", 0.0f); }

    // Builds state bytes for another gain without lasting effect on this processor. With a gain of
    // 0.2, stateWithGain(0.7f) returns bytes holding 0.7 and getGain() still gives 0.2 afterwards.
    // The restore goes straight to replaceState, so restoreCount does not move.
    juce::MemoryBlock stateWithGain(float value)
    {
        // Must be a deep copy: a plain ValueTree copy shares its data, and setGain would change it
        // too.
        const auto previous = parameters.state.createCopy();
        setGain(value);
        juce::MemoryBlock block;
        getStateInformation(block);
        parameters.replaceState(previous);
        return block;
    }

    void getStateInformation(juce::MemoryBlock& destData) override
    {
        // False means overwrite rather than append, so bytes already in destData are dropped.
        juce::MemoryOutputStream stream(destData, false);
        parameters.state.writeToStream(stream);
    }

    void setStateInformation(const void* data, int sizeInBytes) override
    {
        // Counted before parsing, so a call with unreadable bytes counts as well.
        ++restoreCount;
        parameters.replaceState(juce::ValueTree::readFromData(data, (size_t) sizeInBytes));
    }

    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    const juce::String getName() const override { return "Fake"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    juce::AudioProcessorValueTreeState parameters;
    int restoreCount = 0;

private:
    // Static because the constructor calls it while the members are still being initialised.
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        return { std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "level", 1 }, "Level", 0.0f, 1.0f, 0.5f) };
    }
};

// A fresh folder below the system's temporary folder, removed with its content.
class ScratchFolder
{
public:
    ScratchFolder()
        // Unique across the test processes that ctest runs side by side.
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("verod_state_test_" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }

    // Names a path without creating anything there; slashes lead into subfolders.
    juce::File operator/(const juce::String& relativePath) const { return folder.getChildFile(relativePath); }

    const juce::File folder;
};

// Runs the message loop until the condition holds or the time is up; answers the condition.
inline bool pumpMessagesUntil(const std::function<bool()>& condition, int timeoutMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // Tested before the first pump, so a condition that already holds returns true without running
    // a message.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        // Short slices let the condition be tested again about every 5 ms.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

inline void pumpMessages(int milliseconds = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

} // namespace Verod::Plugin::Testing
