#pragma once

#include "Plugin/Constants.h"
#include "Plugin/PhraseStateHandler.h"

#include <utility>
#include <vector>

namespace Verod::Tests
{
// A phrase state handler on its own tree with the seven LFOs registered, as the processor sets
// it up, for the phrase editors.
struct PhraseHandlerFixture
{
    PhraseHandlerFixture()
    {
        namespace C = Verod::Plugin::Constants;
        const std::vector<std::pair<juce::Identifier, float>> lfos {
            { C::DELAY_LFO_ID, 0.0f }, { C::PITCH_LFO_ID, 0.5f },  { C::MOD_LFO_ID, 0.0f },  { C::VOL_LFO_ID, 1.0f },
            { C::REVERB_LFO_ID, 0.0f }, { C::HICUT_LFO_ID, 1.0f }, { C::LOCUT_LFO_ID, 0.0f },
        };
        for (const auto& [id, defaultValue] : lfos)
        {
            handler.registerLfoState(id, defaultValue);
            player.registerLfoState(id);
        }
        player.initialize(48000.0, 512);
    }

    juce::ValueTree state { "verod_state" };
    Verod::Core::Phrase::PhrasePlayer player;
    Verod::Plugin::PhraseStateHandler handler { state, player };
};
} // namespace Verod::Tests
