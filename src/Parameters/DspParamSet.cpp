#include "Parameters/DspParamSet.h"

#include "Parameters/ValueText.h"

namespace
{
juce::NormalisableRange<float> linearRange (float start, float end, float interval)
{
    return { start, end, interval, 1.0f };
}
} // namespace

DspParamSet::DspParamSet (juce::String prefix, VerodDspBase* effect)
{
    m_inputGain.type = ParamData::Type::Float;
    m_inputGain.name = prefix + " Input Gain";
    m_inputGain.id = prefix + "_inGain";
    m_inputGain.label = "dB";
    m_inputGain.range = linearRange (-6.0f, 6.0f, 0.1f);
    m_inputGain.defaultValue = 0.0f;
    m_inputGain.floatToText = decimalText (m_inputGain);
    m_inputGain.callback = [effect] (float v)
    {
        if (effect != nullptr)
            effect->setInputGain (v);
    };

    m_outputGain.type = ParamData::Type::Float;
    m_outputGain.name = prefix + " Output Gain";
    m_outputGain.id = prefix + "_outGain";
    m_outputGain.label = "dB";
    m_outputGain.range = linearRange (-6.0f, 6.0f, 0.1f);
    m_outputGain.defaultValue = 0.0f;
    m_outputGain.floatToText = decimalText (m_outputGain);
    m_outputGain.callback = [effect] (float v)
    {
        if (effect != nullptr)
            effect->setOutputGain (v);
    };

    m_power.type = ParamData::Type::Bool;
    m_power.name = prefix + " Power";
    m_power.id = prefix + "_power";
    m_power.defaultValue = 0.0f;
    m_power.callback = [effect] (float v)
    {
        if (effect != nullptr)
            effect->setIsPowered (v > 0.5f);
    };

    m_mix.type = ParamData::Type::Float;
    m_mix.name = prefix + " Mix";
    m_mix.id = prefix + "_mix";
    m_mix.label = "%";
    m_mix.range = linearRange (0.0f, 100.0f, 0.1f);
    m_mix.defaultValue = 100.0f;
    m_mix.floatToText = decimalText (m_mix);
    m_mix.callback = [effect] (float v)
    {
        if (effect != nullptr)
            effect->setMix (static_cast<double> (v));
    };

    m_mode.type = ParamData::Type::Choice;
    m_mode.name = prefix + " Mode";
    m_mode.id = prefix + "_mode";
    m_mode.defaultValue = 0.0f;
    m_mode.intToText = choiceText (m_mode);
    m_mode.callback = [effect] (float v)
    {
        if (effect != nullptr)
            effect->setMode (static_cast<int> (v));
    };
}

juce::Array<DspParamSet::ParamData*> DspParamSet::getParams()
{
    juce::Array<ParamData*> params { &m_power, &m_inputGain, &m_outputGain, &m_mix };
    if (! m_mode.choices.isEmpty())
        params.add (&m_mode);
    return params;
}

DspParamSet::FloatToText DspParamSet::decimalText (const ParamData& record) const
{
    // The record lives in this set, which outlives every copy of the function.
    const ParamData* own = &record;
    return [own] (float value, int) { return ValueText::decimal (value, own->label); };
}

DspParamSet::IntToText DspParamSet::choiceText (const ParamData& record) const
{
    const ParamData* own = &record;
    return [own] (int index, int) { return ValueText::choice (own->choices, index); };
}

DspParamSet::FloatToText DspParamSet::getFreqToStringLambda()
{
    return [] (float value, int)
    {
        if (value < 1000.0f)
            return juce::String (static_cast<int> (value)) + "Hz";
        return juce::String (value / 1000.0f, 1) + "kHz";
    };
}

juce::StringArray DspParamSet::getSyncChoices()
{
    return { "1/32t", "1/32", "1/32d", "1/16t", "1/16", "1/16d", "1/8t", "1/8", "1/8d",
             "1/4t", "1/4", "1/4d", "1/2t", "1/2", "1/2d", "Bar", "2 Bar", "4 Bar" };
}
