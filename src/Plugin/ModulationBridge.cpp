#include "Plugin/ModulationBridge.h"

#include <cmath>
#include <utility>

namespace Verod::Plugin
{

ModulationBridge::ModulationBridge(ParameterManager& parameters) : m_parameterManager(parameters)
{
    // Mixes at full, the high-pass open at the bottom, the low-pass open at the top.
    m_saved = { 100.0f, 100.0f, 100.0f, 20.0f, 20000.0f };
    resetUsersFilters();
}

ModulationBridge::~ModulationBridge()
{
    detach();
}

void ModulationBridge::attach(const std::array<const juce::String*, k_numTargets>& ids)
{
    m_ids = ids;
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        m_parameters[i] = m_parameterManager.getParam(*ids[i]);
        m_readers[i] = m_parameterManager.findReader(*ids[i]);
    }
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
    resetUsersFilters();
}

void ModulationBridge::resetUsersFilters()
{
    for (std::size_t filter = 0; filter < k_filters.size(); ++filter)
    {
        const float value = m_saved[index(k_filters[filter])];
        m_usersFilters.start[filter] = value;
        m_usersFilters.startPushed[filter] = value;
        m_usersFilters.ownMoves[filter] = value;
        m_usersFilters.everyMove[filter] = value;
        m_usersFilters.now[filter] = value;
    }
}

void ModulationBridge::changeReachedAudioThread(const ParameterManager::Reader& parameter, float value)
{
    for (std::size_t filter = 0; filter < k_filters.size(); ++filter)
    {
        if (!(parameter == m_readers[index(k_filters[filter])]))
            continue;
        // The moved filter takes the move wherever its own moves count; the other gives way as
        // the link asks wherever the move counts.
        const std::size_t other = 1 - filter;
        const auto& otherReader = m_readers[index(k_filters[other])];
        auto& users = m_usersFilters;
        users.ownMoves[filter] = value;
        users.everyMove[filter] = value;
        users.everyMove[other] = m_parameterManager.linkedValue(parameter, value, otherReader, users.everyMove[other]);
        users.startPushed[other] = m_parameterManager.linkedValue(parameter, value, otherReader, users.startPushed[other]);
        return;
    }
}

std::array<bool, 2> ModulationBridge::filterLfosOn(const PhraseParamSet& phrase) const
{
    return { m_parameterManager.getValue(phrase.getParam(PhraseParamSet::LowCut).id) >= 0.5f,
             m_parameterManager.getValue(phrase.getParam(PhraseParamSet::HighCut).id) >= 0.5f };
}

float ModulationBridge::usersFilter(std::size_t filter, const std::array<bool, 2>& lfosOn) const
{
    const auto& users = m_usersFilters;
    const bool otherOn = lfosOn[1 - filter];
    if (lfosOn[filter])
        return otherOn ? users.start[filter] : users.startPushed[filter];
    return otherOn ? users.ownMoves[filter] : users.everyMove[filter];
}

void ModulationBridge::followUsersFilters(const PhraseSets& phrases, int playingPhrase)
{
    if (playingPhrase < 0 || playingPhrase >= static_cast<int>(phrases.size())
        || phrases[static_cast<std::size_t>(playingPhrase)] == nullptr)
        return;
    const auto lfosOn = filterLfosOn(*phrases[static_cast<std::size_t>(playingPhrase)]);
    for (std::size_t filter = 0; filter < k_filters.size(); ++filter)
    {
        const float users = usersFilter(filter, lfosOn);
        m_usersFilters.now[filter] = users;
        // A filter that sounds otherwise than the user set it is held, so a save keeps the user's.
        const auto& reader = m_readers[index(k_filters[filter])];
        const float held = m_parameterManager.getHeldUserValue(reader);
        if (std::isnan(held) ? m_parameterManager.getValue(reader) != users : held != users)
            m_parameterManager.holdUserValueFromAudioThread(reader, users);
    }
}

void ModulationBridge::stateLoaded()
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
    const float users = target == Target::HiPass   ? m_usersFilters.now[0]
                        : target == Target::LoPass ? m_usersFilters.now[1]
                                                   : m_saved[index(target)];
    m_parameterManager.holdNormValueFromAudioThread(getId(target), position, users);
}

void ModulationBridge::refreshBeforeRestore(const PhraseSets& phrases)
{
    if (!m_phraseEnded || m_endedPhrase < 0 || m_endedPhrase >= static_cast<int>(phrases.size())
        || phrases[static_cast<std::size_t>(m_endedPhrase)] == nullptr)
        return;
    // What the phrase still holds (an LFO position) gives way to the user's value from before the
    // hold. Otherwise a mix whose LFO is off keeps what the user set meanwhile.
    const auto& set = *phrases[static_cast<std::size_t>(m_endedPhrase)];
    const std::array<std::pair<PhraseParamSet::Parameter, Target>, 3> toggles {
        { { PhraseParamSet::Delay, Target::DelayMix }, { PhraseParamSet::Reverb, Target::ReverbMix },
          { PhraseParamSet::Filter, Target::ModulationMix } }
    };
    for (const auto& [toggle, target] : toggles)
    {
        const float held = m_parameterManager.getHeldUserValue(m_readers[index(target)]);
        if (!std::isnan(held))
            m_saved[index(target)] = held;
        else if (m_parameterManager.getValue(set.getParam(toggle).id) < 0.5f)
            m_saved[index(target)] = getValue(target);
    }
    // The filters as the user set them, whatever the phrase or its link made them sound at.
    const auto lfosOn = filterLfosOn(set);
    for (std::size_t filter = 0; filter < k_filters.size(); ++filter)
        m_saved[index(k_filters[filter])] = usersFilter(filter, lfosOn);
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
    resetUsersFilters();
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
