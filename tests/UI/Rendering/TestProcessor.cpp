/*
 * Holds a plug-in processor and the JUCE set-up it runs under.
 */
#include "TestProcessor.h"

#include "Plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Verod::UI::Rendering::Testing
{

struct TestProcessor::Holder
{
    // Declared first, so JUCE starts before the processor is built and stops after it is
    // destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    Verod::Plugin::PluginAudioProcessor processor;
};

TestProcessor::TestProcessor() : m_holder(std::make_unique<Holder>())
{
}

TestProcessor::~TestProcessor() = default;

Verod::Plugin::PluginAudioProcessor& TestProcessor::get() noexcept
{
    return m_holder->processor;
}

} // namespace Verod::UI::Rendering::Testing
