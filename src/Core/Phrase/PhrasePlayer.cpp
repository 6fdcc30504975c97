/*
 * Reads the trigger notes out of each block's MIDI, settles on one outcome for the block and has
 * the playing phrase write into the same buffer. setBpmPpq must come before processMidi and leaves
 * it tempo, position and a possible stop request. processMidi asks findTrigger what the keys want,
 * then ends, starts or continues a phrase through three small helpers that share the stored tempo.
 * m_playingIndex is -1 while nothing plays. callListeners counts its rounds so that removeListener
 * can wait for them.
 */
#include "Core/Phrase/PhrasePlayer.h"

#include "Core/Error.h"

#include <algorithm>
#include <thread>

namespace Verod::Core::Phrase
{
void PhrasePlayer::setPhraseNote(int phraseIndex, int midiNote)
{
    CORE_ASSERT(phraseIndex >= 0 && phraseIndex < (int)m_phrases.size());
    // Assigning a note again replaces its phrase, so one note never triggers two.
    m_triggerNotes[midiNote] = phraseIndex;
}

Phrase& PhrasePlayer::getPhrase(int phraseIndex)
{
    CORE_ASSERT(phraseIndex >= 0 && phraseIndex < (int)m_phrases.size());
    return m_phrases[static_cast<size_t>(phraseIndex)];
}

void PhrasePlayer::initialize(double sampleRate, int blockSize)
{
    for (auto& phrase : m_phrases)
        phrase.initialize(sampleRate, blockSize);
}

void PhrasePlayer::registerLfoState(const juce::Identifier& lfoId)
{
    for (auto& phrase : m_phrases)
        phrase.registerLfoState(lfoId);
}

void PhrasePlayer::setBpmPpq(double bpm, double ppqPosition, bool isPlaying) noexcept
{
    m_bpm = bpm;
    m_ppqPosition = isPlaying ? ppqPosition : 0.0;
    // Only the change from playing to stopped raises the request, which is why m_hostWasPlaying is
    // updated after this test. A host that stays stopped raises nothing, so a phrase started
    // meanwhile can stay latched.
    if (!isPlaying && m_hostWasPlaying && m_playingIndex.load() >= 0)
        m_transportStopRequested = true;
    m_hostWasPlaying = isPlaying;
}

void PhrasePlayer::endPhrase(int phraseIndex, juce::MidiBuffer& midi, int numSamples)
{
    Phrase& phrase = getPhrase(phraseIndex);
    phrase.stop();
    // Processed over the whole block after stop(), so the phrase meets its stopped state with this
    // block's buffer still at hand.
    phrase.process(m_bpm, m_ppqPosition, numSamples, 0, numSamples, midi);
}

void PhrasePlayer::startPhrase(int phraseIndex, int position, juce::MidiBuffer& midi, int numSamples)
{
    Phrase& phrase = getPhrase(phraseIndex);
    phrase.start();
    // Covers only the rest of the block: a start at sample 100 of 512 processes 412 samples from
    // offset 100.
    phrase.process(m_bpm, m_ppqPosition, numSamples - position, position, numSamples, midi);
}

void PhrasePlayer::processNormally(int phraseIndex, juce::MidiBuffer& midi, int numSamples)
{
    getPhrase(phraseIndex).process(m_bpm, m_ppqPosition, numSamples, 0, numSamples, midi);
}

PhrasePlayer::BlockTrigger PhrasePlayer::findTrigger(const juce::MidiBuffer& midi, int playing) const noexcept
{
    BlockTrigger trigger;
    // Both indexes use -1 for none; without the first check, nothing held over would match nothing
    // playing.
    bool playingReleased = m_heldOverRelease >= 0 && m_heldOverRelease == playing;
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        if (!message.isNoteOnOrOff())
            continue;
        const auto it = m_triggerNotes.find(message.getNoteNumber());
        if (it == m_triggerNotes.end())
            continue;
        const int phrase = it->second;
        if (message.isNoteOn())
        {
            // A later press replaces the earlier one and clears PressReleased with it. Phrase 2
            // pressed at 10 and released at 50 gives { 2, 10, true, true }; phrase 3 pressed at 90
            // turns that into { 3, 90, true, false }.
            trigger = { phrase, metadata.samplePosition, true, false };
        }
        else
        {
            trigger.PressReleased = trigger.PressReleased || (trigger.IsPress && phrase == trigger.Phrase);
            playingReleased = playingReleased || phrase == playing;
        }
    }
    if (!trigger.IsPress && playingReleased)
        trigger = { playing, 0, false, false };
    else if (!trigger.IsPress)
        trigger = {};
    return trigger;
}

void PhrasePlayer::processMidi(juce::MidiBuffer& midi, int numSamples)
{
    const int playing = m_playingIndex.load();
    // The scan has to finish before a phrase writes into the same buffer, or its step notes could
    // be read as trigger notes.
    const BlockTrigger trigger = findTrigger(midi, playing);
    // A press released within its own block plays as a tap that lasted to the next block's
    // start would: the release is acted on there.
    m_heldOverRelease = trigger.PressReleased ? trigger.Phrase : -1;
    const int triggerPhrase = trigger.Phrase;

    if (triggerPhrase >= 0 && trigger.IsPress)
    {
        // A second press of a latched phrase's key only ends it; nothing starts in that block.
        if (triggerPhrase == playing && getPhrase(playing).getIsLatched())
        {
            endPhrase(playing, midi, numSamples);
            callListeners([playing](Listener& l) { l.phraseEnded(playing); });
            m_playingIndex.store(-1);
        }
        else
        {
            // Also taken when an unlatched phrase is pressed again: it ends and restarts. With 1
            // playing and 3 pressed, listeners hear phraseEnded(1) before phraseStarted(3).
            if (playing >= 0)
            {
                endPhrase(playing, midi, numSamples);
                callListeners([playing](Listener& l) { l.phraseEnded(playing); });
            }
            m_playingIndex.store(triggerPhrase);
            // A press outside the block (the on-screen keyboard's in a block of no samples lies
            // before it) starts the phrase at the block's nearest sample.
            const int position = std::clamp(trigger.Position, 0, std::max(numSamples - 1, 0));
            startPhrase(triggerPhrase, position, midi, numSamples);
            callListeners([triggerPhrase](Listener& l) { l.phraseStarted(triggerPhrase); });
        }
    }
    else if (triggerPhrase >= 0)
    {
        // findTrigger reports a release only for the playing phrase, so the index is valid here. A
        // latched phrase plays on when its key is released.
        if (getPhrase(playing).getIsLatched())
        {
            processNormally(playing, midi, numSamples);
        }
        else
        {
            endPhrase(playing, midi, numSamples);
            m_playingIndex.store(-1);
            callListeners([playing](Listener& l) { l.phraseEnded(playing); });
        }
    }
    else if (playing >= 0)
    {
        // A transport stop ends a latched phrase only, as an unlatched one still has its key to
        // end it. A forced stop ends either kind.
        const bool latchedAndHostStopped = getPhrase(playing).getIsLatched() && m_transportStopRequested;
        if (latchedAndHostStopped || playing == m_forcedStopIndex)
        {
            endPhrase(playing, midi, numSamples);
            callListeners([playing](Listener& l) { l.phraseEnded(playing); });
            m_playingIndex.store(-1);
            m_transportStopRequested = false;
        }
        else
        {
            processNormally(playing, midi, numSamples);
        }
    }

    // A forced stop lasts one block, so one that named an idle phrase cannot end a later run of
    // it.
    m_forcedStopIndex = -1;
}

std::optional<float> PhrasePlayer::getLfoValForSampleIndex(const juce::Identifier& lfoId, int sampleIndex) const
{
    // Loaded once, so the check and the array access use the same index.
    const int playing = m_playingIndex.load();
    if (playing < 0)
        return std::nullopt;
    return m_phrases[static_cast<size_t>(playing)].getLfoValForSampleIndex(lfoId, sampleIndex);
}

std::optional<float> PhrasePlayer::getLowestLfoValue(const juce::Identifier& lfoId) const noexcept
{
    std::optional<float> lowest;
    // value_or compares the first value with itself, so no starting value can distort the result:
    // 0.4 and then 0.3 gives 0.3, not 0.
    for (const auto& phrase : m_phrases)
        if (const auto value = phrase.getLowestLfoValue(lfoId))
            lowest = std::min(lowest.value_or(*value), *value);
    return lowest;
}

void PhrasePlayer::addListener(Listener* listener)
{
    if (listener == nullptr)
        return;
    for (const auto& slot : m_listeners)
        if (slot.load() == listener)
            return;
    for (auto& slot : m_listeners)
    {
        // Set anew for each slot: a failed exchange writes the slot's listener into it, and the
        // next exchange would then compare against that instead of null.
        Listener* empty = nullptr;
        if (slot.compare_exchange_strong(empty, listener))
            return;
    }
    jassertfalse; // more listeners than slots
}

// Must not be called from within a listener callback: the wait below would be for the very round
// that made the call.
void PhrasePlayer::removeListener(Listener* listener)
{
    if (listener == nullptr)
        return;
    for (auto& slot : m_listeners)
    {
        Listener* expected = listener;
        slot.compare_exchange_strong(expected, nullptr);
    }
    // A round that loaded the listener before it was cleared may still be calling it; the
    // caller may destroy it once this returns. Rounds are a handful of calls long.
    while (m_callsInProgress.load() != 0)
        std::this_thread::yield();
}

template <typename Call>
void PhrasePlayer::callListeners(Call&& call)
{
    // Raised before any slot is read: once a removal has cleared its slot and sees zero, a later
    // round can only find null there.
    m_callsInProgress.fetch_add(1);
    for (auto& slot : m_listeners)
        if (auto* listener = slot.load())
            call(*listener);
    m_callsInProgress.fetch_sub(1);
}
} // namespace Verod::Core::Phrase
