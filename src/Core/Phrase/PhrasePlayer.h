#pragma once

#include "Core/Constants.h"
#include "Core/Phrase/Phrase.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <optional>
#include <unordered_map>

namespace Verod::Core::Phrase
{
// Owns the five phrases and decides once per block which one plays: trigger notes start and
// stop them, at most one plays at a time, and the playing one writes its step notes into the
// block's own MIDI buffer.
//
// Threads: setBpmPpq, processMidi, forcePhraseStop and getLfoValForSampleIndex run on the audio
// thread, so listeners are called there and must not block. Listeners are added and removed on
// the message thread; the audio thread walks the fixed list of slots without a lock, and a
// removal returns only once no round of calls may still reach the removed listener.
class PhrasePlayer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void phraseStarted(int phraseIndex) = 0;
        virtual void phraseEnded(int phraseIndex) = 0;
    };

    void setPhraseNote(int phraseIndex, int midiNote);
    Phrase& getPhrase(int phraseIndex);
    int getPhraseIndexPlaying() const noexcept { return m_playingIndex.load(); }

    void initialize(double sampleRate, int blockSize);
    void registerLfoState(const juce::Identifier& lfoId);

    // Every block before processMidi. The position counts only while the host plays.
    void setBpmPpq(double bpm, double ppqPosition, bool isPlaying) noexcept;
    void processMidi(juce::MidiBuffer& midi, int numSamples);
    // Ends that phrase at the next block without a trigger event.
    void forcePhraseStop(int phraseIndex) noexcept { m_forcedStopIndex = phraseIndex; }

    std::optional<float> getLfoValForSampleIndex(const juce::Identifier& lfoId, int sampleIndex) const;
    // The lowest value the LFO may take in any phrase that has it on (any of them may be started);
    // none when no phrase has. Audio thread; allocates nothing.
    std::optional<float> getLowestLfoValue(const juce::Identifier& lfoId) const noexcept;

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

private:
    // What a block's trigger notes ask for. The block's last press counts, whatever follows it;
    // a block without a press counts a release of the playing phrase, and releases of phrases
    // that do not play change nothing.
    struct BlockTrigger
    {
        int Phrase = -1;
        int Position = 0;
        bool IsPress = false;
        // The pressed key was released later in the same block.
        bool PressReleased = false;
    };
    BlockTrigger findTrigger(const juce::MidiBuffer& midi, int playing) const noexcept;
    void endPhrase(int phraseIndex, juce::MidiBuffer& midi, int numSamples);
    void startPhrase(int phraseIndex, int position, juce::MidiBuffer& midi, int numSamples);
    void processNormally(int phraseIndex, juce::MidiBuffer& midi, int numSamples);

    std::array<Phrase, Constants::k_numPhrases> m_phrases;
    std::unordered_map<int, int> m_triggerNotes;
    template <typename Call>
    void callListeners(Call&& call);

    static constexpr size_t k_maxListeners = 32;
    std::array<std::atomic<Listener*>, k_maxListeners> m_listeners {};
    // Rounds of calls the audio thread is in; a removal waits for it to reach zero.
    std::atomic<int> m_callsInProgress { 0 };
    double m_ppqPosition = 0.0;
    double m_bpm = 120.0;
    bool m_hostWasPlaying = false;
    bool m_transportStopRequested = false;
    int m_forcedStopIndex = -1;
    // The phrase whose key was pressed and released in the last block: the next block acts on
    // the release, at its first sample.
    int m_heldOverRelease = -1;
    std::atomic<int> m_playingIndex { -1 };
};
} // namespace Verod::Core::Phrase
