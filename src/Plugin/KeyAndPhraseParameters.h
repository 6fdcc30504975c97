#pragma once

#include "Core/Phrase/PhrasePlayer.h"
#include "Core/Sample/PlayableSample.h"
#include "Core/Sampler/Sampler.h"
#include "Parameters/ParameterManager.h"
#include "Parameters/SampleParamSet.h"
#include "Plugin/ParameterLayout.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace Verod::Plugin
{

// Where the parameters of the fourteen keys and the five phrases land: a key's parameter
// changes the key's settings in the sampler (and its voice's), a phrase's parameter changes the
// phrase in the phrase player, and every block writes each key's pitch offset (key pitch, pitch
// LFO, octave). The sampler gives a key's new voice the key's settings as it swaps it in, so the
// voice never plays on settings of its own. A change that found the sampler busy is applied again
// in the next block.
//
// Threads: the apply calls run from the parameters' callbacks, applyPendingKeyParameters and
// writePitchOffsets, all on the audio thread, where nothing here allocates or waits: the
// sampler's mutex is only tried.
class KeyAndPhraseParameters
{
public:
    using KeyNotes = std::unordered_map<size_t, int>;

    KeyAndPhraseParameters(Verod::Core::Sampler::Sampler& sampler, Verod::Core::Phrase::PhrasePlayer& phrases,
                           ParameterManager& parameters, const ParameterLayout& layout, const KeyNotes& keyIndexToNote);

    // Once the parameters exist: finds each key's parameters. Message thread, once.
    void attach();

    void applySampleParameter(int parameter, size_t keyIndex, float value);
    void applyPhraseParameter(int parameter, int phraseIndex, float value);

    // Audio thread, at the start of a block: the parameters that found the sampler busy are
    // applied again.
    void applyPendingKeyParameters();
    // Audio thread, before the voices render: key pitch plus the phrase's pitch LFO plus the octave.
    void writePitchOffsets(int numSamples, int octaveOffset);

private:
    // Applies one parameter to a key's settings, or to its voice's when voice is given (a switch
    // from Latch to Hold then releases the voice's latched note).
    static void applySampleParameterToVoice(int parameter, Verod::Core::Sample::TemporaryProperties& properties,
                                            Verod::Core::Sample::PlayableSample* voice, float value);

    static constexpr size_t k_numKeys = 14;

    Verod::Core::Sampler::Sampler& m_sampler;
    Verod::Core::Phrase::PhrasePlayer& m_phrasePlayer;
    ParameterManager& m_parameterManager;
    const ParameterLayout& m_parameters;
    const KeyNotes& m_keyIndexToNote;

    // Per key, the parameters whose change found the sampler busy, one bit per parameter in
    // SampleParamSet::Parameter order; set by whichever thread runs the callback.
    std::array<std::atomic<std::uint32_t>, k_numKeys> m_parametersToResync {};
    // The keys' pitch values, found once the parameters exist: the audio thread reads them every
    // block, as it has taken them in, and a lookup by name walks the tree's map of strings.
    std::array<ParameterManager::Reader, k_numKeys> m_pitchValues {};
    // Every key's parameters, found once, for the parameters applied again after a busy sampler.
    static constexpr size_t k_numKeyParameters = static_cast<size_t>(SampleParamSet::NUM_PARAMETERS);
    std::array<std::array<ParameterManager::Reader, k_numKeyParameters>, k_numKeys> m_keyReaders {};
};

} // namespace Verod::Plugin
