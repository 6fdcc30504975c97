#pragma once

#include "UI/Layout/CornerResizer.h"
#include "UI/Style/VerodLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace Verod::UI::Layout
{
class MainEditorComponent;
}

namespace Verod::Plugin
{
class PluginAudioProcessor;

// The editor window: holds the main component at its 1224 x 800 design size and scales it by
// the window's width, between half and twice the design size. Message thread only.
class PluginEditor : public juce::AudioProcessorEditor, public juce::KeyListener
{
public:
    static constexpr int DESIGN_WIDTH = 1224;
    static constexpr int DESIGN_HEIGHT = 800;

    explicit PluginEditor(PluginAudioProcessor& owner);
    ~PluginEditor() override;

    void paint(juce::Graphics&) override {}
    void resized() override;
    bool keyPressed(const juce::KeyPress&, juce::Component*) override { return false; }
    using juce::Component::keyPressed;

    Verod::UI::Layout::MainEditorComponent& getMainComponent() { return *m_mainComponent; }
    juce::Component& getCornerResizer() { return m_cornerResizer; }

private:
    PluginAudioProcessor& m_processor;
    Verod::UI::Components::CornerResizer m_cornerResizer;
    Verod::UI::Style::VerodLnF m_lookAndFeel;
    std::unique_ptr<Verod::UI::Layout::MainEditorComponent> m_mainComponent;
};
} // namespace Verod::Plugin
