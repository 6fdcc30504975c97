/*
 * Stores each reported change in an atomic before delivering it, so the callback gets the newest
 * value whichever thread reported it.
 */
#include "Parameters/ParameterManagerAttachment.h"

ParameterManagerAttachment::ParameterManagerAttachment(ParameterManager& manager, const juce::String& paramId,
                                                       std::function<void(float)> callback)
    : m_manager(manager), m_paramId(paramId), m_callback(std::move(callback))
{
    m_manager.addParameterListener(m_paramId, this);
    m_lastValue.store(m_manager.getValue(m_paramId));
}

ParameterManagerAttachment::~ParameterManagerAttachment()
{
    m_manager.removeParameterListener(m_paramId, this);
    // Comes after unregistering, since a change arriving later could queue another update.
    cancelPendingUpdate();
}

void ParameterManagerAttachment::parameterChanged(const juce::String&, float value)
{
    m_lastValue.store(value);

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // The direct call below delivers the latest value, so a queued update would only repeat
        // it.
        cancelPendingUpdate();
        handleAsyncUpdate();
    }
    else
    {
        triggerAsyncUpdate();
    }
}

void ParameterManagerAttachment::handleAsyncUpdate()
{
    // Calling an empty std::function would throw.
    if (m_callback)
        m_callback(m_lastValue.load());
}
