/*
 * Gives JUCE's plugin wrapper a new processor, with the editor factory already set.
 */
#include "Plugin/PluginProcessor.h"
#include "UI/Layout/PluginEditor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Without this factory, createEditor falls back to JUCE's generic editor.
    Verod::Plugin::PluginAudioProcessor::setEditorFactory(
        [](Verod::Plugin::PluginAudioProcessor& processor) -> juce::AudioProcessorEditor* {
            return new Verod::Plugin::PluginEditor(processor);
        });
    return new Verod::Plugin::PluginAudioProcessor();
}
