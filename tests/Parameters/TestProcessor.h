/*
 * Supplies the stub processor and the parameter records that the registry tests are built from.
 * The processor makes no sound and keeps no state; it exists to own the parameters a manager adds
 * to it. The two helpers fill in a record, which a test may still alter before handing it to a
 * manager.
 */
#pragma once

#include "Parameters/ParameterManager.h"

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
    // JUCE expects at least one program even from a processor that has none to offer.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

// The identifier doubles as the display name, and the callback is left for the caller to set. The
// range gets only its two ends; a test that needs another curve replaces it afterwards.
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

// Off unless told otherwise; the default is a float, with 1.0 for on.
inline ParameterManager::ParamData boolParam(const juce::String& id, float defaultValue = 0.0f)
{
    ParameterManager::ParamData param;
    param.type = ParameterManager::ParamData::Bool;
    param.id = id;
    param.name = id;
    param.defaultValue = defaultValue;
    return param;
}

} // namespace ParameterTest
