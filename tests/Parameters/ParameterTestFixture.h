#pragma once

#include "Parameters/ParameterManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

namespace ParameterTest
{

// The least processor a registry can hang its parameter tree on.
class TestProcessor : public juce::AudioProcessor
{
public:
    TestProcessor() = default;

    const juce::String getName() const override { return "test"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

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

inline ParameterManager::ParamData floatParam(const juce::String& id, float start, float end, float defaultValue,
                                              const juce::String& label = {})
{
    ParameterManager::ParamData param;
    param.type = ParameterManager::ParamData::Float;
    param.id = id;
    param.name = id;
    param.label = label;
    param.range = { start, end };
    param.defaultValue = defaultValue;
    return param;
}

inline ParameterManager::ParamData boolParam(const juce::String& id, float defaultValue = 0.0f)
{
    ParameterManager::ParamData param;
    param.type = ParameterManager::ParamData::Bool;
    param.id = id;
    param.name = id;
    param.defaultValue = defaultValue;
    return param;
}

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

} // namespace ParameterTest
