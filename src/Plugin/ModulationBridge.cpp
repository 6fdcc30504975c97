#include "Plugin/ModulationBridge.h"

#include <cmath>
#include <utility>

namespace Verod::Plugin
{

ModulationBridge::ModulationBridge(ParameterManager& parameters) : m_parameterManager(parameters)
{
    // Mixes at full, the high-pass open at the bottom, the low-pass open at the top.
    m_saved = { 100.0f, 100.0f, 100.0f, 20.0f, 20000.0f };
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
    m_attached = true;
    startOrStopTimer();
}

void ModulationBridge::detach()
{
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
    m_parameterManager.holdNormValueFromAudioThread(getId(target), position, m_saved[index(target)]);
}

void ModulationBridge::refreshBeforeRestore(const PhraseSets& phrases)
{
    if (!m_phraseEnded || m_endedPhrase < 0 || m_endedPhrase >= static_cast<int>(phrases.size())
        || phrases[static_cast<std::size_t>(m_endedPhrase)] == nullptr)
        return;
    // What the phrase still holds (an LFO position, or where the link of a target it moved pushed
    // a filter) gives way to the user's value from before the hold. Otherwise a target whose LFO is
    // off keeps what the user set meanwhile.
    const auto& set = *phrases[static_cast<std::size_t>(m_endedPhrase)];
    const std::array<std::pair<PhraseParamSet::Parameter, Target>, k_numTargets> toggles {
        { { PhraseParamSet::Delay, Target::DelayMix }, { PhraseParamSet::Reverb, Target::ReverbMix },
          { PhraseParamSet::Filter, Target::ModulationMix }, { PhraseParamSet::LowCut, Target::HiPass },
          { PhraseParamSet::HighCut, Target::LoPass } }
    };
    for (const auto& [toggle, target] : toggles)
    {
        const float held = m_parameterManager.getHeldUserValue(m_readers[index(target)]);
        if (!std::isnan(held))
            m_saved[index(target)] = held;
        else if (m_parameterManager.getValue(set.getParam(toggle).id) < 0.5f)
            m_saved[index(target)] = getValue(target);
    }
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
    // message thread writes them (timerCallback).
    for (std::size_t i = 0; i < k_numTargets; ++i)
        if (m_parameters[i] != nullptr)
            m_parameterManager.setValueFromAudioThread(*m_ids[i], m_saved[i], true);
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
