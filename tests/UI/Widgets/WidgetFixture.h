#pragma once

#include "Parameters/ParameterManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

namespace Verod::Tests
{
// A processor with a parameter registry and a handful of parameters of every kind, for
// binding widgets without the instrument's own processor.
class WidgetFixtureProcessor : public juce::AudioProcessor
{
public:
    WidgetFixtureProcessor() : juce::AudioProcessor (BusesProperties())
    {
        using Data = ParameterManager::ParamData;
        add (makeRecord (Data::Bool, "power", "Power", {}, 0.0f));
        add (makeRecord (Data::Float, "gain", "Gain", { -60.0f, 12.0f, 0.1f }, 0.0f, " dB"));
        add (makeRecord (Data::Float, "lo", "Low Cut", { 0.0f, 1.0f }, 0.2f));
        add (makeRecord (Data::Float, "hi", "High Cut", { 0.0f, 1.0f }, 0.8f));
        add (makeChoice ("shape", "Shape", { "Sine", "Tri Up", "Tri Down", "Random" }, 0));
        add (makeChoice ("choke", "Choke", { "-", "1", "2", "3", "4" }, 0));
        add (makeChoice ("playback", "Playback", { "Hold", "Latch" }, 0));
        add (makeChoice ("direction", "Direction", { "Forwards", "Backwards" }, 0));

        // The high cut stays at or above the low cut.
        m_manager.addLink ({ "lo", "hi", {}, ParameterManager::LinkInfo::MinGap, ParameterManager::LinkInfo::Normalised, 0.0f });
        juce::Array<ParameterManager::ParamData> all;
        for (const auto& [id, record] : m_records)
            all.add (record);
        m_manager.addParams (all, *this, "verod_state", nullptr);
    }

    ParameterManager& manager() { return m_manager; }
    const ParameterManager::ParamData& record (const juce::String& id) const { return m_records.at (id); }
    juce::RangedAudioParameter& parameter (const juce::String& id) { return *m_manager.getParam (id); }

    const juce::String getName() const override { return "fixture"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    static ParameterManager::ParamData makeRecord (ParameterManager::ParamData::Type type, const juce::String& id,
                                                   const juce::String& name, juce::NormalisableRange<float> range,
                                                   float defaultValue, const juce::String& unit = {})
    {
        ParameterManager::ParamData record;
        record.type = type;
        record.id = id;
        record.name = name;
        record.label = unit;
        record.range = type == ParameterManager::ParamData::Bool ? juce::NormalisableRange<float> (0.0f, 1.0f, 1.0f) : range;
        record.defaultValue = defaultValue;
        if (type == ParameterManager::ParamData::Float)
            record.floatToText = [unit] (float value, int) { return juce::String (value, 1) + unit; };
        return record;
    }

    static ParameterManager::ParamData makeChoice (const juce::String& id, const juce::String& name,
                                                   const juce::StringArray& choices, int defaultIndex)
    {
        auto record = makeRecord (ParameterManager::ParamData::Choice, id, name,
                                  { 0.0f, static_cast<float> (choices.size() - 1), 1.0f }, static_cast<float> (defaultIndex));
        record.choices = choices;
        record.intToText = [choices] (int index, int) { return choices[index]; };
        return record;
    }

    void add (ParameterManager::ParamData record) { m_records.emplace (record.id, std::move (record)); }

    std::map<juce::String, ParameterManager::ParamData> m_records;
    ParameterManager m_manager;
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
