#include "Plugin/ModulationBridge.h"

#include <cmath>
#include <utility>

namespace Verod::Plugin
{

ModulationBridge::ModulationBridge(ParameterManager& parameters) : m_parameterManager(parameters)
{
    // Mixes at full, the high-pass open at the bottom, the low-pass open at the top.
    m_saved = { 100.0f, 100.0f, 100.0f, 20.0f, 20000.0f };
    resetUsersValues();
}

ModulationBridge::~ModulationBridge()
{
    detach();
}

void ModulationBridge::attach(const std::array<const juce::String*, k_numTargets>& ids, const PhraseSets& phrases)
{
    m_ids = ids;
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        m_parameters[i] = m_parameterManager.getParam(*ids[i]);
        m_readers[i] = m_parameterManager.findReader(*ids[i]);
    }
    // In Target order: the Reverb, Delay and Modulation mixes, the high-pass (Low-Cut LFO) and the
    // low-pass (High-Cut LFO).
    constexpr std::array<PhraseParamSet::Parameter, k_numTargets> switches {
        PhraseParamSet::Reverb, PhraseParamSet::Delay, PhraseParamSet::Filter, PhraseParamSet::LowCut, PhraseParamSet::HighCut
    };
    for (std::size_t phrase = 0; phrase < phrases.size(); ++phrase)
        for (std::size_t i = 0; i < k_numTargets && phrases[phrase] != nullptr; ++i)
            m_lfoSwitches[phrase][i] = m_parameterManager.findReader(phrases[phrase]->getParam(switches[i]).id);
    m_parameterManager.setChangeObserver(this);
    m_attached = true;
    startOrStopTimer();
}

void ModulationBridge::detach()
{
    m_parameterManager.setChangeObserver(nullptr);
    m_attached = false;
    startOrStopTimer();
}

void ModulationBridge::setDeliveredElsewhere(bool elsewhere)
{
    m_deliveredElsewhere = elsewhere;
    startOrStopTimer();
}

void ModulationBridge::startOrStopTimer()
{
    if (m_attached && !m_deliveredElsewhere)
    {
        if (!juce::Timer::isTimerRunning())
            startTimerHz(k_pollHz);
    }
    else
    {
        stopTimer();
    }
}

void ModulationBridge::save()
{
    // The values the sound uses, whether or not the message thread has written them into the
    // parameters yet.
    for (std::size_t i = 0; i < k_numTargets; ++i)
        if (m_ids[i] != nullptr)
            m_saved[i] = m_parameterManager.getValue(m_readers[i]);
    resetUsersValues();
}

void ModulationBridge::resetUsersValues()
{
    m_users.lastMove = m_saved;
    m_users.now = m_saved;
    for (std::size_t filter = 0; filter < k_filters.size(); ++filter)
    {
        const float value = m_saved[index(k_filters[filter])];
        m_users.startPushed[filter] = value;
        m_users.ownMoves[filter] = value;
        m_users.everyMove[filter] = value;
    }
}

void ModulationBridge::changeReachedAudioThread(const ParameterManager::Reader& parameter, float value)
{
    for (std::size_t i = 0; i < k_numTargets; ++i)
        if (parameter == m_readers[i])
            m_users.lastMove[i] = value;

    for (std::size_t filter = 0; filter < k_filters.size(); ++filter)
    {
        if (!(parameter == m_readers[index(k_filters[filter])]))
            continue;
        // The moved filter takes the move wherever its own moves count; the other gives way as
        // the link asks wherever the move counts.
        const std::size_t other = 1 - filter;
        const auto& otherReader = m_readers[index(k_filters[other])];
        auto& users = m_users;
        users.ownMoves[filter] = value;
        users.everyMove[filter] = value;
        users.everyMove[other] = m_parameterManager.linkedValue(parameter, value, otherReader, users.everyMove[other]);
        users.startPushed[other] = m_parameterManager.linkedValue(parameter, value, otherReader, users.startPushed[other]);
        return;
    }
}

ModulationBridge::LfosOn ModulationBridge::lfosOn(int phrase) const
{
    LfosOn on {};
    for (std::size_t i = 0; i < k_numTargets; ++i)
        on[i] = m_parameterManager.getValue(m_lfoSwitches[static_cast<std::size_t>(phrase)][i]) >= 0.5f;
    return on;
}

float ModulationBridge::usersValue(Target target, const LfosOn& lfos) const
{
    const auto& users = m_users;
    const std::size_t i = index(target);
    if (target != Target::HiPass && target != Target::LoPass)
        return lfos[i] ? m_saved[i] : users.lastMove[i];

    const std::size_t filter = target == Target::HiPass ? 0 : 1;
    const bool otherOn = lfos[index(k_filters[1 - filter])];
    if (lfos[i])
        return otherOn ? m_saved[i] : users.startPushed[filter];
    return otherOn ? users.ownMoves[filter] : users.everyMove[filter];
}

void ModulationBridge::followUsersValues(int playingPhrase)
{
    if (playingPhrase < 0 || playingPhrase >= static_cast<int>(m_lfoSwitches.size()))
        return;
    const auto lfos = lfosOn(playingPhrase);
    for (std::size_t i = 0; i < k_numTargets; ++i)
    {
        if (m_ids[i] == nullptr)
            continue;
        const float users = usersValue(static_cast<Target>(i), lfos);
        m_users.now[i] = users;
        // A target that sounds otherwise than the user set it is held, so a save keeps the user's.
        const auto& reader = m_readers[i];
        const float held = m_parameterManager.getHeldUserValue(reader);
        if (std::isnan(held) ? m_parameterManager.getValue(reader) != users : held != users)
            m_parameterManager.holdUserValueFromAudioThread(reader, users);
    }
}

void ModulationBridge::stateLoadReachedAudioThread()
{
    // A phrase still playing goes on moving what its LFOs move, and returns them to these.
    save();
}

void ModulationBridge::phraseStarted()
{
    // A phrase starting in the block where another ended keeps the values saved before that one.
    if (m_phraseEnded)
        return;
    save();
}

void ModulationBridge::phraseEnded(int phraseIndex)
{
    m_endedPhrase = phraseIndex;
    m_phraseEnded = true;
}

void ModulationBridge::publish(Target target, float position)
{
    // As the parameter's own change on the audio thread: its links follow in this block, and
    // the editor shows the moving value once the message thread has written it. A save meanwhile
    // keeps the value the phrase end brings back.
    m_parameterManager.holdNormValueFromAudioThread(getId(target), position, m_users.now[index(target)]);
}

void ModulationBridge::refreshBeforeRestore()
{
    if (!m_phraseEnded || m_endedPhrase < 0 || m_endedPhrase >= static_cast<int>(m_lfoSwitches.size()))
        return;
    // The user's values, whatever the phrase or the filters' link made the targets sound at.
    const auto lfos = lfosOn(m_endedPhrase);
    std::array<float, k_numTargets> back {};
    for (std::size_t i = 0; i < k_numTargets; ++i)
        back[i] = usersValue(static_cast<Target>(i), lfos);
    m_saved = back;
}

void ModulationBridge::restoreIfEnded()
{
    if (!m_phraseEnded)
        return;
    restore();
    m_phraseEnded = false;
}

void ModulationBridge::restore()
{
    // The saved values sound from this block on; the host and the editor hear of them when the
    // message thread writes them (timerCallback). The filters' pair keeps its link already: put
    // back as it is, neither pushes the other.
    for (std::size_t i = 0; i < k_numTargets; ++i)
        if (m_parameters[i] != nullptr)
            m_parameterManager.putBackFromAudioThread(*m_ids[i], m_saved[i]);
    resetUsersValues();
}

void ModulationBridge::deliver()
{
    // Only tells the parameters, the host and the editor what the audio thread already plays.
    m_parameterManager.applyPendingAudioWrites();
}

void ModulationBridge::timerCallback()
{
    deliver();
}

} // namespace Verod::Plugin
