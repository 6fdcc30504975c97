#pragma once

#include "Parameters/ParameterManager.h"
#include "Parameters/PhraseParamSet.h"

#include <juce_events/juce_events.h>

#include <array>
#include <cstddef>
#include <memory>

namespace Verod::Plugin
{

// The five parameters a phrase's LFOs move (three effect mixes and the two global cutoffs): the
// values they held before a phrase began, the LFO positions while it plays, and their return
// when it ends. The audio thread plays each of these at once; a timer on the message thread
// then writes them into the parameters for the host and the editor. A state saved while an LFO
// holds a target, or a filter its link pushed, keeps the value that comes back when the phrase
// ends.
//
// At a phrase end each target comes back as the user's moves during the phrase would have left it
// without the phrase, less the moves of a target whose LFO is on: that one returns to its value
// from the phrase start. The two filters are tied by their link: a filter whose LFO is on is
// pushed from its start value only as far as the other filter's moves ask. A state loaded
// meanwhile is the user's move of every value it carries, and a new start.
//
// Threads: attach, detach, deliver, setDeliveredElsewhere and the timer on the message thread;
// everything else on the audio thread.
class ModulationBridge : private juce::Timer, private ParameterManager::ChangeObserver
{
public:
    // In the order the saved values are kept.
    enum class Target
    {
        ReverbMix = 0,
        DelayMix,
        ModulationMix,
        HiPass,
        LoPass
    };
    static constexpr std::size_t k_numTargets = 5;
    using PhraseSets = std::array<std::unique_ptr<PhraseParamSet>, 5>;

    explicit ModulationBridge(ParameterManager& parameters);
    ~ModulationBridge() override;

    // Once the parameters exist: finds them (identifiers in Target order) and each phrase's LFO
    // switches for them, and starts the timer.
    void attach(const std::array<const juce::String*, k_numTargets>& ids, const PhraseSets& phrases);
    void detach();

    // Writes what the audio thread decided into the parameters: link results, phrase LFO
    // positions and restored values. The timer calls it, unless setDeliveredElsewhere(true) says
    // that someone else calls it as often; the timer then stays off until that ends.
    void deliver();
    void setDeliveredElsewhere(bool elsewhere);
    bool isPolling() const noexcept { return juce::Timer::isTimerRunning(); }

    const juce::String& getId(Target target) const { return *m_ids[index(target)]; }
    juce::RangedAudioParameter* getParameter(Target target) const { return m_parameters[index(target)]; }
    // The target's value as the sound has it now, plain and normalised; no search by name.
    float getValue(Target target) const { return m_parameterManager.getValue(m_readers[index(target)]); }
    float getNormalizedValue(Target target) const
    {
        return m_parameterManager.getNormalizedValue(m_readers[index(target)]);
    }

    // The five values as the sound has them now become the ones a phrase end restores.
    void save();
    void phraseStarted();
    void phraseEnded(int phraseIndex);
    // After the block's parameter update, while a phrase plays: a save keeps, and the phrase end
    // brings back, the user's values of the five targets for the playing phrase's LFOs as they
    // stand.
    void followUsersValues(int playingPhrase);
    // An LFO's normalised position for its target, from this sample on.
    void publish(Target target, float position);
    // Before the block's effects: the values the ended phrase's end brings back, for its LFOs as
    // they stand at the end (see above).
    void refreshBeforeRestore();
    // After the block's effects: when a phrase ended, the saved values sound from here on.
    void restoreIfEnded();
    void restore();

private:
    static std::size_t index(Target target) { return static_cast<std::size_t>(target); }
    void timerCallback() override;

    // The user's moves since the phrase began (plain values); m_saved holds the values at its
    // start. A mix is its last move. The two filters ([0] the high-pass, [1] the low-pass) are
    // kept as the link leaves each pair without a phrase, for each way their LFOs can stand.
    struct UsersValues
    {
        std::array<float, k_numTargets> lastMove {};
        std::array<float, 2> startPushed {}; // its own LFO on: the start value, pushed by the other's moves
        std::array<float, 2> ownMoves {};    // the other's LFO on: its own moves only
        std::array<float, 2> everyMove {};   // neither on: every move
        // For the LFOs as they stand now.
        std::array<float, k_numTargets> now {};
    };
    static constexpr std::array<Target, 2> k_filters { Target::HiPass, Target::LoPass };
    using LfosOn = std::array<bool, k_numTargets>;
    void changeReachedAudioThread(const ParameterManager::Reader& parameter, float value) override;
    // In the update that takes in a state load, before the changes made since it: the loaded values
    // are the ones a phrase end restores, also for a phrase that started before the load.
    void stateLoadReachedAudioThread() override;
    void resetUsersValues();
    // Whether the phrase's LFO of each target is on, in Target order.
    LfosOn lfosOn(int phrase) const;
    // The value the target comes back to for the LFOs as given.
    float usersValue(Target target, const LfosOn& lfos) const;

    // How often the message thread writes what the audio thread decided into the parameters, as
    // an editor on screen does (PluginAudioProcessor::AUDIO_DECISIONS_PER_SECOND).
    static constexpr int k_pollHz = 30;
    void startOrStopTimer();

    ParameterManager& m_parameterManager;
    std::array<const juce::String*, k_numTargets> m_ids {};
    std::array<juce::RangedAudioParameter*, k_numTargets> m_parameters {};
    std::array<ParameterManager::Reader, k_numTargets> m_readers {};
    // Each phrase's LFO switch for each target, in Target order.
    std::array<std::array<ParameterManager::Reader, k_numTargets>, std::tuple_size_v<PhraseSets>> m_lfoSwitches {};
    // Plain values before a phrase's LFOs began to move them, or as a state load left them.
    std::array<float, k_numTargets> m_saved {};
    UsersValues m_users;
    bool m_phraseEnded = false;
    int m_endedPhrase = -1;
    // Message thread only.
    bool m_attached = false;
    bool m_deliveredElsewhere = false;
};

} // namespace Verod::Plugin
