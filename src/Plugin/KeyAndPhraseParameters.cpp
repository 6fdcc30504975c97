/*
 * Carries parameter values to what they control. A key's value goes through the sampler's
 * tryChangeKeySettings into the key's properties, while a phrase's value goes straight to the
 * phrase's setters. A key change that comes back Busy leaves only a bit in m_parametersToResync;
 * applyPendingKeyParameters later takes the bits and runs those parameters' callbacks with the
 * values current by then. Pitch stands apart: writePitchOffsets works it out afresh on each call,
 * so a missed write needs no bit. Both rely on the readers that attach looked up.
 */
#include "Plugin/KeyAndPhraseParameters.h"

#include "Core/Error.h"
#include "Parameters/PhraseParamSet.h"
#include "Parameters/SampleParamSet.h"
#include "Plugin/Constants.h"

#include <algorithm>
#include <cmath>

namespace Verod::Plugin
{

KeyAndPhraseParameters::KeyAndPhraseParameters(Verod::Core::Sampler::Sampler& sampler,
                                               Verod::Core::Phrase::PhrasePlayer& phrases,
                                               ParameterManager& parameters, const ParameterLayout& layout,
                                               const KeyNotes& keyIndexToNote)
    : m_sampler(sampler),
      m_phrasePlayer(phrases),
      m_parameterManager(parameters),
      m_parameters(layout),
      m_keyIndexToNote(keyIndexToNote)
{
    // The per-key arrays are sized by k_numKeys, so the build stops if the number of playable
    // samples moves away from it.
    static_assert(k_numKeys == static_cast<size_t>(Constants::NUM_PLAYABLE_SAMPLES));
}

void KeyAndPhraseParameters::attach()
{
    // The IDs carry the key index without padding: pitchSample_0 up to pitchSample_13.
    for (size_t keyIndex = 0; keyIndex < m_pitchValues.size(); ++keyIndex)
        m_pitchValues[keyIndex] = m_parameterManager.findReader("pitchSample_" + juce::String(static_cast<int>(keyIndex)));
    for (const auto& [keyIndex, set] : m_parameters.getSampleParameterSets())
    {
        // The reader table has no row for an index of 14 or more, so such a set is passed over.
        if (keyIndex >= m_keyReaders.size())
            continue;
        const auto& params = set->getParams();
        // A reader's column is its parameter's position in getParams, the same position
        // applyPendingKeyParameters uses to find the reader and its bit. Reordering one without
        // the others would apply values to the wrong parameter.
        for (size_t p = 0; p < params.size() && p < m_keyReaders[keyIndex].size(); ++p)
            m_keyReaders[keyIndex][p] = m_parameterManager.findReader(params[p].id);
    }
}

void KeyAndPhraseParameters::applySampleParameter(int parameter, size_t keyIndex, float value)
{
    // A key without a note has no settings to address in the sampler. The change is dropped here
    // without setting a bit, so it is not tried again.
    const auto note = m_keyIndexToNote.find(keyIndex);
    if (note == m_keyIndexToNote.end())
        return;
    // The key's settings, and its voice's, are changed under the sampler's mutex, so its worker
    // cannot destroy the voice meanwhile, and a voice it builds goes live with them. When the
    // mutex is taken, this parameter alone is applied again in the next block.
    const auto access = m_sampler.tryChangeKeySettings(
        note->second, [&](Verod::Core::Sample::TemporaryProperties& properties, Verod::Core::Sample::PlayableSample* voice)
        { applySampleParameterToVoice(parameter, properties, voice, value); });
    // The parameter's number is its bit: parameter 3 sets 8. The fetch_or keeps bits already
    // waiting for this key, and several missed changes of one parameter become a single retry. The
    // value is not stored, since the retry reads the current one.
    if (access == Verod::Core::Sampler::Sampler::VoiceAccess::Busy && keyIndex < m_parametersToResync.size())
        m_parametersToResync[keyIndex].fetch_or(1u << static_cast<unsigned>(parameter));
}

void KeyAndPhraseParameters::applySampleParameterToVoice(int parameter, Verod::Core::Sample::TemporaryProperties& properties,
                                                         Verod::Core::Sample::PlayableSample* voice, float value)
{
    // Only the start and end positions use the clamped value: 1.2 becomes 1 and -0.1 becomes 0.
    const float clamped = juce::jlimit(0.0f, 1.0f, value);
    // Truncates, so 1.9 still picks choice 1. Only the parameters with a list of choices look at
    // it.
    const int choice = static_cast<int>(value);
    switch (static_cast<SampleParamSet::Parameter>(parameter))
    {
    case SampleParamSet::SampleStart: properties.Start = clamped; break;
    case SampleParamSet::SampleEnd: properties.End = clamped; break;
    case SampleParamSet::Playback:
        // A choice other than 0 or 1 leaves the mode as it was.
        if (choice == 1)
            properties.IsLatched = true;
        else if (choice == 0)
        {
            // Only a switch from Latch releases the note: a held note stays until its note-off.
            const bool wasLatched = properties.IsLatched;
            properties.IsLatched = false;
            if (voice != nullptr && wasLatched && voice->getState().IsPlaying)
                voice->stop(true);
        }
        break;
    case SampleParamSet::Speed:
        // Choice 0 empties the optional instead of storing a factor of 1; choices 1 and 2 store
        // half and double. Another number changes nothing.
        if (choice == 0)
            properties.Speed.reset();
        else if (choice == 1)
            properties.Speed = 0.5f;
        else if (choice == 2)
            properties.Speed = 2.0f;
        break;
    case SampleParamSet::Choke:
        // No choke is an empty optional, not group 0, so group numbers start at 1.
        if (choice > 0)
            properties.ChokeGroup = choice;
        else
            properties.ChokeGroup.reset();
        break;
    case SampleParamSet::Direction:
        // Here choice 0 is the true state, forward, whereas for looping and warp below it is
        // choice 1.
        if (choice == 0 || choice == 1)
            properties.IsForward = choice == 0;
        break;
    case SampleParamSet::Pendulum: properties.IsPendulum = value > 0.5f; break;
    case SampleParamSet::DirectionLoop:
        if (choice == 0 || choice == 1)
            properties.IsLooping = choice == 1;
        break;
    case SampleParamSet::Fade: properties.Fade = value; break;
    // Attack and release are stored as a thousandth of the parameter, 250 becoming 0.25, while the
    // fade above is stored unscaled.
    case SampleParamSet::Attack: properties.Attack = value * 0.001f; break;
    case SampleParamSet::Release: properties.Release = value * 0.001f; break;
    // Maps -100..100 to -1..1: a value of 50 gives 150 * 2 / 200 - 1 = 0.5.
    case SampleParamSet::Pan: properties.Pan = (value + 100.0f) * 2.0f / 200.0f - 1.0f; break;
    // Decibels to linear gain: 0 gives 1 and -20 gives 0.1. At -120 and below the gain is exactly
    // 0, where the formula would still leave a millionth.
    case SampleParamSet::Volume: properties.Gain = value > -120.0f ? std::pow(10.0f, value * 0.05f) : 0.0f; break;
    case SampleParamSet::Warp:
        if (choice == 0 || choice == 1)
            properties.IsBpmWarp = choice == 1;
        break;
    // The fine knob's -50..50 spans -1..1 semitone of the voice's pitch.
    case SampleParamSet::Fine: properties.Fine = (value + 50.0f) * 2.0f / 100.0f - 1.0f; break;
    case SampleParamSet::Formant: properties.Formant = value; break;
    // Snap and grid only concern the editor; the pitch is written every block with the LFO.
    case SampleParamSet::Snap:
    case SampleParamSet::Grid:
    case SampleParamSet::Pitch:
    default: break;
    }
}

void KeyAndPhraseParameters::applyPhraseParameter(int parameter, int phraseIndex, float value)
{
    using Verod::Core::Phrase::PlaybackDirection;
    using Verod::Core::Phrase::ReTriggerRate;
    using Verod::Core::Phrase::SyncRate;
    auto& phrase = m_phrasePlayer.getPhrase(phraseIndex);
    const bool on = value > 0.5f;
    switch (static_cast<PhraseParamSet::Parameter>(parameter))
    {
    case PhraseParamSet::Sample: phrase.setSampleStepsEnabled(on); break;
    case PhraseParamSet::Delay: phrase.setLfoEnabled(Constants::DELAY_LFO_ID, on); break;
    case PhraseParamSet::Pitch: phrase.setLfoEnabled(Constants::PITCH_LFO_ID, on); break;
    case PhraseParamSet::Filter: phrase.setLfoEnabled(Constants::MOD_LFO_ID, on); break;
    case PhraseParamSet::Volume: phrase.setLfoEnabled(Constants::VOL_LFO_ID, on); break;
    case PhraseParamSet::Reverb: phrase.setLfoEnabled(Constants::REVERB_LFO_ID, on); break;
    case PhraseParamSet::LowCut: phrase.setLfoEnabled(Constants::LOCUT_LFO_ID, on); break;
    case PhraseParamSet::HighCut: phrase.setLfoEnabled(Constants::HICUT_LFO_ID, on); break;
    // The choice number is cast directly to the enum, so the parameter's choices must stay in the
    // order of PlaybackDirection. The same holds for SyncRate and ReTriggerRate below.
    case PhraseParamSet::Direction: phrase.setPlaybackDirection(static_cast<PlaybackDirection>(static_cast<int>(value))); break;
    case PhraseParamSet::Pendulum: phrase.setIsPendulum(on); break;
    case PhraseParamSet::Loop: phrase.setIsLooping(on); break;
    case PhraseParamSet::RateQuantized: phrase.setSyncRate(static_cast<SyncRate>(static_cast<int>(value))); break;
    case PhraseParamSet::RateMs: phrase.setRateMs(static_cast<double>(value)); break;
    case PhraseParamSet::Sync: phrase.setIsSynced(on); break;
    case PhraseParamSet::Latch:
    {
        // Switching the latch off also ends this phrase when it is the one sounding latched.
        const bool wasLatched = phrase.getIsLatched();
        // The old state has to be read before this call overwrites it. Without it, an "off" that
        // arrives while the latch is already off would cut a phrase that is merely being held.
        phrase.setIsLatched(on);
        if (value < 0.5f && wasLatched && m_phrasePlayer.getPhraseIndexPlaying() == phraseIndex)
            m_phrasePlayer.forcePhraseStop(phraseIndex);
        break;
    }
    case PhraseParamSet::Beat: phrase.setIsReTrigger(on); break;
    case PhraseParamSet::Retrig: phrase.setReTriggerRate(static_cast<ReTriggerRate>(static_cast<int>(value))); break;
    case PhraseParamSet::Swing: phrase.setSwingPct(value); break;
    // The parameter counts from zero: 0 means one step and 15 means sixteen.
    case PhraseParamSet::Steps: phrase.setNumStepsUsed(static_cast<int>(value + 1.0f)); break;
    default: break;
    }
}

void KeyAndPhraseParameters::writePitchOffsets(int numSamples, int octaveOffset)
{
    // The LFO's value at the block's last sample; a host's block of no samples takes its first.
    const auto lfo = m_phrasePlayer.getLfoValForSampleIndex(Constants::PITCH_LFO_ID, std::max(numSamples - 1, 0));
    // The LFO's 0..1 covers an octave either way: 0.5 leaves the pitch alone and 0.75 raises it by
    // 6 semitones. Without an LFO value the offset is 0.
    const float lfoSemitones = lfo ? *lfo * 24.0f - 12.0f : 0.0f;
    // Any phrase with the pitch LFO on may be started and take the keys down this far.
    const auto lowestLfo = m_phrasePlayer.getLowestLfoValue(Constants::PITCH_LFO_ID);
    // With no LFO sounding but a lowest value of 0.25 among the phrases, this is min(0, -6) = -6,
    // so the bound already allows for a phrase that has not started.
    const float lowestLfoSemitones = std::min(lfoSemitones, lowestLfo ? *lowestLfo * 24.0f - 12.0f : 0.0f);
    for (const auto& [sampleKeyIndex, note] : m_keyIndexToNote)
    {
        CORE_ASSERT(m_parameters.getSampleParameterSets().count(sampleKeyIndex) == 1);
        const auto& pitchValue = m_pitchValues[sampleKeyIndex];
        const float pitch = pitchValue.isValid() ? m_parameterManager.getValue(pitchValue) : 0.0f;
        // A key pitch of 3 with the LFO at 0.75 and one octave down gives 3 + 6 - 12 = -3. With a
        // lowest LFO value of 0.25, lowestPitch below becomes 3 - 6 - 12 = -15.
        const float pitchOffsetInSemitones = pitch + lfoSemitones + 12.0f * static_cast<float>(octaveOffset);
        // Written under the sampler's mutex, into the key's settings as well, so a new voice
        // goes live at the key's pitch; a block that finds it taken leaves the previous offset
        // for one block.
        CORE_ASSERT(pitchOffsetInSemitones >= -Constants::MAX_POSITIVE_PITCH_OFFSET_SEMIS
                    && pitchOffsetInSemitones <= Constants::MAX_POSITIVE_PITCH_OFFSET_SEMIS);
        const float lowestPitch = pitch + lowestLfoSemitones + 12.0f * static_cast<float>(octaveOffset);
        m_sampler.tryChangeKeySettings(note,
                                       [&](Verod::Core::Sample::TemporaryProperties& properties, auto*)
                                       {
                                           // Both values are set in one callback under the mutex,
                                           // so a new pitch is not paired there with an old lowest
                                           // pitch.
                                           properties.Pitch = pitchOffsetInSemitones;
                                           properties.LowestPitch = lowestPitch;
                                       });
    }
}

void KeyAndPhraseParameters::applyPendingKeyParameters()
{
    for (size_t keyIndex = 0; keyIndex < m_parametersToResync.size(); ++keyIndex)
    {
        // Takes and clears the bits in one step, before the callbacks run. A callback that finds
        // the sampler busy again sets its bit anew, and that bit lasts until the next call;
        // clearing afterwards would lose it.
        const auto pending = m_parametersToResync[keyIndex].exchange(0u);
        if (pending == 0)
            continue;
        const auto set = m_parameters.getSampleParameterSets().find(keyIndex);
        if (set == m_parameters.getSampleParameterSets().end())
            continue;
        // Parameters in SampleParamSet::Parameter order, one bit each.
        const auto& params = set->second->getParams();
        // Pending bits of 9 run the callbacks of parameters 0 and 3 only, each with the value its
        // reader gives now.
        for (size_t p = 0; p < params.size() && p < m_keyReaders[keyIndex].size(); ++p)
            if ((pending & (1u << p)) != 0 && params[p].callback)
                params[p].callback(m_parameterManager.getValue(m_keyReaders[keyIndex][p]));
    }
}

} // namespace Verod::Plugin
