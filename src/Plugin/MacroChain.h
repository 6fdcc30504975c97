#pragma once

#include "Plugin/MacroDspManager.h"

#include <juce_dsp/juce_dsp.h>

namespace Verod::Plugin::MacroChain
{
// Builds the macro knobs' fixed chain into handler afresh, in playing order: saturation, bit
// crusher, speaker, doubler, delay and reverb, each prepared for spec and given its fixed
// settings. A module that cannot be built or get its memory is left out, named on the error
// stream, and the rest of the chain plays. Off the audio thread, in the preparation.
void build(Verod::Core::Macro::MacroDspHandler& handler, const juce::dsp::ProcessSpec& spec);
} // namespace Verod::Plugin::MacroChain
