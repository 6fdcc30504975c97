#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Verod::Plugin
{
class PluginAudioProcessor;
}

namespace Verod::UI::Layout
{
// The edit page. Each opening builds a new one, so it always starts from the processor's
// current state. It lets presses on its empty parts through to the editor beneath.
class EditSection : public juce::Component
{
public:
    explicit EditSection(Verod::Plugin::PluginAudioProcessor& processor) : m_processor(processor)
    {
        setInterceptsMouseClicks(false, true);
    }

private:
    [[maybe_unused]] Verod::Plugin::PluginAudioProcessor& m_processor;
};
} // namespace Verod::UI::Layout
