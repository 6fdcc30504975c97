#pragma once

#include <juce_core/juce_core.h>

// Counts, limits and identifiers of the plug-in layer. Internal linkage: every source file that
// includes this header builds its own copies of the strings and identifiers.
namespace Verod::Plugin::Constants
{

// Key indices of the playable samples run from 0 to NUM_PLAYABLE_SAMPLES - 1.
constexpr int NUM_PLAYABLE_SAMPLES = 14;

// Bound, in semitones either way, of a voice's summed pitch offset.
constexpr float MAX_POSITIVE_PITCH_OFFSET_SEMIS = 48.0f;

// The effects and the global filters take new values from the phrase's LFOs, and ramp to them,
// on a grid of this length.
constexpr double SUB_BLOCK_SECONDS = 0.015;

// Views find the editor's main component as the top-level child with this identifier.
static const juce::String EDITOR_COMPONENT_ID { "EditorComponent" };
// Menus open inside the component with this identifier, which holds the editor's views.
static const juce::String EDITOR_MENU_PARENT_ID { "EditorMenuParent" };

// Keys of the phrases' LFO curves.
static const juce::Identifier DELAY_LFO_ID { "lfo_delay" };
static const juce::Identifier PITCH_LFO_ID { "lfo_pitch" };
static const juce::Identifier MOD_LFO_ID { "lfo_mod" };
static const juce::Identifier VOL_LFO_ID { "lfo_vol" };
static const juce::Identifier REVERB_LFO_ID { "lfo_reverb" };
static const juce::Identifier HICUT_LFO_ID { "lfo_hicut" };
static const juce::Identifier LOCUT_LFO_ID { "lfo_locut" };

// State-tree property holding the octave offset.
static const juce::Identifier OCT_OFFSET_ID { "oct_offset" };

} // namespace Verod::Plugin::Constants
