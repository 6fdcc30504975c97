#pragma once

#include "Core/Phrase/PhrasePlayer.h"
#include "Core/Sample/PlayableSample.h"
#include "Core/Sampler/Sampler.h"
#include "Parameters/ParameterManager.h"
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
// changes its voice in the sampler, a phrase's parameter changes the phrase in the phrase
// player, and every block writes each voice's pitch offset (key pitch, pitch LFO, octave).
// A change that found the sampler busy, and a key whose new voice went live, are applied again
// in the next block.
//
// Threads: the apply calls run from the parameters' callbacks (on whichever thread changes a
// parameter); voiceAssigned on the message thread; applyPendingKeyParameters and
// writePitchOffsets on the audio thread, where nothing here allocates or waits: the sampler's
// mutex is only tried.
class KeyAndPhraseParameters
{
public:
    using KeyNotes = std::unordered_map<size_t, int>;

    KeyAndPhraseParameters(Verod::Core::Sampler::Sampler& sampler, Verod::Core::Phrase::PhrasePlayer& phrases,
                           ParameterManager& parameters, const ParameterLayout& layout, const KeyNotes& keyIndexToNote);

    // Once the parameters exist: finds each key's pitch parameter. Message thread, once.
    void attach();

    void applySampleParameter(int parameter, size_t keyIndex, float value);
    void applyPhraseParameter(int parameter, int phraseIndex, float value);

    // The key's new voice went live; the next block gives it all its parameters. Message thread.
    void voiceAssigned(size_t keyIndex);
    // Audio thread, at the start of a block: keys whose new voice went live get their nineteen
    // parameters again, and the parameters that found the sampler busy are applied again.
    void applyPendingKeyParameters();
    // Audio thread, before the voices render: key pitch plus the phrase's pitch LFO plus the octave.
    void writePitchOffsets(int numSamples, int octaveOffset);

private:
    static void applySampleParameterToVoice(int parameter, Verod::Core::Sample::PlayableSample& voice, float value);
    void applyKeyParameters(size_t keyIndex, std::uint32_t parameters);

    static constexpr size_t k_numKeys = 14;

    Verod::Core::Sampler::Sampler& m_sampler;
    Verod::Core::Phrase::PhrasePlayer& m_phrasePlayer;
    ParameterManager& m_parameterManager;
    const ParameterLayout& m_parameters;
    const KeyNotes& m_keyIndexToNote;

    // Keys whose assignment completed, from the message thread to the audio thread.
    juce::AbstractFifo m_assignedKeyFifo { 256 };
    juce::Array<size_t> m_assignedKeys;
    // Per key, the parameters whose change found the sampler busy, one bit per parameter in
    // SampleParamSet::Parameter order; set by whichever thread runs the callback.
    std::array<std::atomic<std::uint32_t>, k_numKeys> m_parametersToResync {};
    // The keys' pitch values, found once the parameters exist: the audio thread reads them every
    // block, and a lookup by name walks the tree's map of strings.
    std::array<std::atomic<float>*, k_numKeys> m_pitchValues {};
};

} // namespace Verod::Plugin
