#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

// The plug-in's factory, which the framework's window calls to make the instrument.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace Verod::App
{

// The stand-alone app's window: the framework's, which hosts the editor and offers the audio
// settings under its Options button, plus one line of text between the title bar and the
// editor while there is something to say about the audio output. The line takes room of its
// own (the window grows by its height) rather than covering part of the editor.
class AppWindow : public juce::StandaloneFilterWindow
{
public:
    using StandaloneFilterWindow::StandaloneFilterWindow;

    // Shows the line, or hides it when empty. Message thread.
    void setStatusLine(const juce::String& line);
    juce::String getStatusLine() const { return m_statusLine.getText(); }

    juce::BorderSize<int> getContentComponentBorder() override;
    void resized() override;

private:
    static constexpr int k_statusLineHeight = 24;

    juce::Label m_statusLine;
    bool m_statusLineAdded = false;
};

} // namespace Verod::App
