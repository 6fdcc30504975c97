#pragma once

#include "Plugin/PluginProcessor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Verod::Tests
{
// Writes a generated 14-sample bank into the bank folder under the temporary HOME; once per process.
void prepareEditPageFolders();
// Frames of the sample on key 0..13 of that bank: each key's sample has a length of its own.
int editPageSampleFrames(int key);

// Runs the message loop until the condition holds or the time is up.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Where the page's pictures go: snapshots/edit-page/ under the build directory.
juce::File snapshotFolder();
void writeSnapshot(juce::Component& component, const juce::String& name);

// A real processor, prepared to run blocks at 48 kHz.
class EditPageFixture : public ::testing::Test
{
protected:
    static constexpr int BLOCK_SIZE = 512;

    void SetUp() override;
    void TearDown() override;

    // One block with these MIDI events at its start, through the processor's own block.
    void runBlock(const juce::MidiBuffer& midi = {});
    // Starts and ends a phrase with its trigger note (phrases 0 to 4).
    void startPhrase(int phraseIndex);
    void endPhrase(int phraseIndex);
    void setValue(const juce::String& id, float value);
    juce::Array<juce::var> order() { return m_processor->getDspOrderArray(); }
    static juce::StringArray names(const juce::Array<juce::var>& order);

    std::unique_ptr<Verod::Plugin::PluginAudioProcessor> m_processor;
};
} // namespace Verod::Tests
