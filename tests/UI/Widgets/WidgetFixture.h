#pragma once

#include "Parameters/ParameterManager.h"
#include "Plugin/PluginProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <utility>

namespace Verod::Tests
{
// The instrument's own processor, one per test process (its folders live under the temporary
// HOME that the test main sets), so widgets bind to the registry and records the editor uses.
// Each fixture puts every parameter back to its default first, then applies its own values.
//
// It runs at 51200 Hz in blocks of 512: a phrase step of 10 ms is then exactly one block, so a
// phrase's position lands on exact step values.
class WidgetParameters
{
public:
    static constexpr double k_rate = 51200.0;
    static constexpr int k_block = 512;

    // Normalised values set after the reset, in order.
    explicit WidgetParameters (std::initializer_list<std::pair<const char*, float>> normalised = {})
    {
        resetToDefaults();
        for (const auto& [id, value] : normalised)
            manager().setNormValue (id, value, true);
    }

    static Verod::Plugin::PluginAudioProcessor& processor()
    {
        auto& instance = holder();
        if (instance == nullptr)
        {
            instance = std::make_unique<Verod::Plugin::PluginAudioProcessor>();
            instance->prepareToPlay (k_rate, k_block);
        }
        return *instance;
    }

    // Called by the test main before JUCE shuts down.
    static void release() { holder().reset(); }

    ParameterManager& manager() { return processor().getParameterManager(); }
    juce::RangedAudioParameter& parameter (const juce::String& id) { return *manager().getParam (id); }

    // The record the processor registered under this id, as the editor hands it to a widget.
    const ParameterManager::ParamData& record (const juce::String& id)
    {
        const auto& all = records();
        const auto found = all.find (id);
        if (found == all.end())
        {
            ADD_FAILURE() << "no parameter record " << id;
            return all.begin()->second.get();
        }
        return found->second.get();
    }

private:
    using RecordIndex = std::map<juce::String, std::reference_wrapper<const ParameterManager::ParamData>>;

    static std::unique_ptr<Verod::Plugin::PluginAudioProcessor>& holder()
    {
        static std::unique_ptr<Verod::Plugin::PluginAudioProcessor> instance;
        return instance;
    }

    static const RecordIndex& records()
    {
        static const RecordIndex index = []
        {
            RecordIndex all;
            auto& instrument = processor();
            auto add = [&all] (const ParameterManager::ParamData& record) { all.emplace (record.id, std::cref (record)); };
            for (const char* effect : { "Delay", "Reverb", "Modulation" })
                for (const auto* record : instrument.getDspParameterSet (effect)->getParams())
                    add (*record);
            for (const auto& record : instrument.getSampleParameterSet (0).getParams())
                add (record);
            for (const auto& record : instrument.getPhraseParameterSet (0).getParams())
                add (record);
            for (const auto* record : { &instrument.getOutputParam(), &instrument.getToneParam(), &instrument.getGlobalDryParam(),
                                        &instrument.getGlobalWetParam(), &instrument.getLoPassParam(), &instrument.getHiPassParam() })
                add (*record);
            return all;
        }();
        return index;
    }

    static void resetToDefaults()
    {
        for (auto* parameter : processor().getParameters())
            if (parameter->getValue() != parameter->getDefaultValue())
                parameter->setValueNotifyingHost (parameter->getDefaultValue());
    }
};

// Counts the change gestures and host-notified changes of one parameter.
class GestureCounter : public juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureCounter (juce::AudioProcessorParameter& parameter) : m_parameter (parameter)
    {
        m_parameter.addListener (this);
    }
    ~GestureCounter() override { m_parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    int begins = 0;
    int ends = 0;
    int changes = 0;

private:
    juce::AudioProcessorParameter& m_parameter;
};
} // namespace Verod::Tests
