/*
 * Each registration subscribes to the control's parameter in all five phrases, and every callback
 * leads to evaluate(), which ignores the event's details and recomputes all controls from the
 * current phrase index and parameter values. Several events between two ticks therefore collapse
 * into one pass.
 */
#include "UI/Layout/ModulatedControlLock.h"

#include "Plugin/PluginProcessor.h"

namespace Verod::UI::Layout
{
namespace
{
constexpr int k_numPhrases = 5;
}

ModulatedControlLock::ModulatedControlLock(Verod::Plugin::PluginAudioProcessor& processor)
    : m_processor(processor), m_ticker(EVALUATIONS_PER_SECOND, [this] { flushPending(); })
{
    m_processor.getPhrasePlayer().addListener(this);
    m_ticker.start();
}

ModulatedControlLock::~ModulatedControlLock()
{
    // The clock stops first, so it starts no flush while the listeners are being removed.
    m_ticker.stop();
    m_processor.getPhrasePlayer().removeListener(this);
    auto& manager = m_processor.getParameterManager();
    for (const auto& info : m_controls)
        for (int phrase = 0; phrase < k_numPhrases; ++phrase)
            manager.removeParameterListener(m_processor.getPhraseParameterSet(phrase).getParam(info.parameter).id, this);
}

void ModulatedControlLock::registerModulatedControl(juce::Component* control, PhraseParamSet::Parameter parameter)
{
    auto& manager = m_processor.getParameterManager();
    for (int phrase = 0; phrase < k_numPhrases; ++phrase)
        manager.addParameterListener(m_processor.getPhraseParameterSet(phrase).getParam(parameter).id, this);
    // The raw pointer is kept until destruction, so the control must outlive every later
    // evaluation.
    m_controls.push_back({ control, parameter });
    evaluate();
}

void ModulatedControlLock::flushPending()
{
    // The exchange clears the flag before evaluating, so a request raised during the pass survives
    // for the next tick.
    if (m_pending.exchange(false))
        evaluate();
}

void ModulatedControlLock::evaluate()
{
    const int playing = m_processor.getPhrasePlayer().getPhraseIndexPlaying();
    auto& manager = m_processor.getParameterManager();
    for (const auto& info : m_controls)
    {
        if (playing < 0)
        {
            info.control->setEnabled(true);
            continue;
        }
        const auto& id = m_processor.getPhraseParameterSet(playing).getParam(info.parameter).id;
        // With phrase 2 playing, a value of 1.0 disables the control, while exactly 0.5 leaves it
        // enabled.
        info.control->setEnabled(! (manager.getValue(id) > 0.5f));
    }
}

void ModulatedControlLock::phraseStarted(int)
{
    m_pending = true;
}

void ModulatedControlLock::phraseEnded(int)
{
    m_pending = true;
}

void ModulatedControlLock::parameterChanged(const juce::String&, float)
{
    // JUCE components may only be changed on the message thread, so other threads just leave a
    // request.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        evaluate();
    else
        m_pending = true;
}
} // namespace Verod::UI::Layout
