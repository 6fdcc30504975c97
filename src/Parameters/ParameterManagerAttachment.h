#pragma once

#include "Parameters/ParameterManager.h"

#include <atomic>
#include <functional>

// Hands every change of one parameter to a callback on the message thread. Changes made on the
// message thread are delivered at once; changes from other threads are coalesced into one
// asynchronous delivery of the latest value.
class ParameterManagerAttachment : public ParameterManager::Listener, public juce::AsyncUpdater
{
public:
    // Throws std::out_of_range for an unregistered identifier. Does not call the callback.
    ParameterManagerAttachment(ParameterManager& manager, const juce::String& paramId,
                               std::function<void(float)> callback);
    ~ParameterManagerAttachment() override;

    void parameterChanged(const juce::String& id, float value) override;
    void handleAsyncUpdate() override;

    float getLastValue() const { return m_lastValue.load(); }

private:
    ParameterManager& m_manager;
    juce::String m_paramId;
    std::atomic<float> m_lastValue { 0.0f };
    std::function<void(float)> m_callback;

    JUCE_DECLARE_NON_COPYABLE(ParameterManagerAttachment)
};
