#pragma once

#include "Plugin/PluginProcessor.h"
#include "UI/Layout/MainEditorComponent.h"
#include "UI/Layout/PluginEditor.h"

#include <gtest/gtest.h>

#include <memory>

namespace Verod::Tests
{
// The folders every editor test shares, under the temporary HOME: a generated bank of 14
// samples and a preset library with "Basic/-INIT-.cvlp", Pads, ambient and "Saved Presets".
// Made once per process.
void prepareEditorFolders();

juce::File presetRoot();

// Runs the message loop until the condition holds or the time is up.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// A processor with its editor, the editor on screen in a window of its own.
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    void openEditor();
    void closeEditor();
    Verod::UI::Layout::MainEditorComponent& main() { return m_editor->getMainComponent(); }
    // Clicks a component where it lies, through the framework's own mouse dispatch.
    void click(juce::Component& target, juce::Point<int> local = { -1, -1 }, bool right = false);

    std::unique_ptr<Verod::Plugin::PluginAudioProcessor> m_processor;
    std::unique_ptr<Verod::Plugin::PluginEditor> m_editor;
};
} // namespace Verod::Tests
