#pragma once

#include "Parameters/TestProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

namespace ParameterTest
{

// One message manager for the whole test binary; the parameter tree starts a timer.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { m_juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { m_juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> m_juce;
};

inline ::testing::Environment* const juceEnvironment = ::testing::AddGlobalTestEnvironment(new JuceEnvironment);

// Records every callback and listener call, in order.
struct CallLog
{
    struct Call
    {
        juce::String id;
        float value;
    };

    std::vector<Call> callbacks;
    std::vector<Call> listenerCalls;

    int callbackCount(const juce::String& id) const
    {
        return static_cast<int>(std::count_if(callbacks.begin(), callbacks.end(),
                                              [&](const Call& call) { return call.id == id; }));
    }
    float lastCallbackValue(const juce::String& id) const
    {
        for (auto call = callbacks.rbegin(); call != callbacks.rend(); ++call)
            if (call->id == id)
                return call->value;
        return -1.0f;
    }
    int listenerCount(const juce::String& id) const
    {
        return static_cast<int>(std::count_if(listenerCalls.begin(), listenerCalls.end(),
                                              [&](const Call& call) { return call.id == id; }));
    }
};

struct LoggingListener : ParameterManager::Listener
{
    explicit LoggingListener(CallLog& logToUse) : log(logToUse) {}
    void parameterChanged(const juce::String& id, float value) override { log.listenerCalls.push_back({ id, value }); }
    CallLog& log;
};

// A registry over a test processor, with every record's callback logged.
struct Registry
{
    explicit Registry(std::initializer_list<ParameterManager::ParamData> records,
                      const std::vector<ParameterManager::LinkInfo>& links = {})
    {
        juce::Array<ParameterManager::ParamData> params(records);
        for (const auto& link : links)
            manager.addLink(link);
        for (auto& param : params)
            param.callback = [this, id = param.id](float value) { log.callbacks.push_back({ id, value }); };
        manager.addParams(params, processor, "test_state", nullptr);
    }

    TestProcessor processor;
    ParameterManager manager;
    CallLog log;
};

} // namespace ParameterTest

namespace ParameterTest
{

// Runs one block's update on a thread of its own, so the test thread counts as the editor's.
inline void updateOnAudioThread(ParameterManager& manager)
{
    std::thread audio([&manager] { manager.update(); });
    audio.join();
}

// Links decide on the audio thread and the message thread (the test's own) writes their
// results: a few rounds of both let a chain of links come to rest.
inline void settleLinks(ParameterManager& manager)
{
    for (int round = 0; round < 4; ++round)
    {
        manager.applyPendingAudioWrites();
        updateOnAudioThread(manager);
    }
}

} // namespace ParameterTest
