#include "Plugin/PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Verod::Plugin::PluginAudioProcessor();
}
