/*
 * Sets up the parameter records common to the effect slots and the text functions that the derived
 * sets reuse. The constructor fills the records, derived constructors add their own, and
 * getParams() passes out pointers to them. ParameterManager::update() later runs the callbacks on
 * the audio thread, where they call the effect through the raw pointer captured here, so the
 * effect must outlive them.
 */
#include "Parameters/DspParamSet.h"

#include "Parameters/ValueText.h"

namespace
{
juce::NormalisableRange<float> linearRange (float start, float end, float interval)
{
    // The final 1 is the skew factor, which keeps the mapping linear.
    return { start, end, interval, 1.0f };
}
} // namespace

DspParamSet::DspParamSet (juce::String prefix, VerodDspBase* effect)
{
    describe (m_inputGain, ParamData::Type::Float, prefix + " Input Gain", prefix + "_inGain", "dB", 0.0f);
    m_inputGain.range = linearRange (-6.0f, 6.0f, 0.1f);
    m_inputGain.floatToText = decimalText (m_inputGain);
    m_inputGain.callback = [effect] (float v)
    {
        if (effect != nullptr)
            effect->setInputGain (v);
    };

    describe (m_outputGain, ParamData::Type::Float, prefix + " Output Gain", prefix + "_outGain", "dB", 0.0f);
    m_outputGain.range = linearRange (-6.0f, 6.0f, 0.1f);
    m_outputGain.floatToText = decimalText (m_outputGain);
    m_outputGain.callback = [effect] (float v)
    {
        if (effect != nullptr)
            effect->setOutputGain (v);
    };

    describe (m_power, ParamData::Type::Bool, prefix + " Power", prefix + "_power", {}, 0.0f);
    // A switch arrives as a float, 0 or 1, so the midpoint separates off from on.
    m_power.callback = [effect] (float v)
    {
        if (effect != nullptr)
            effect->setIsPowered (v > 0.5f);
    };

    describe (m_mix, ParamData::Type::Float, prefix + " Mix", prefix + "_mix", "%", 100.0f);
    m_mix.range = linearRange (0.0f, 100.0f, 0.1f);
    m_mix.floatToText = decimalText (m_mix);
    m_mix.callback = [effect] (float v)
    {
        if (effect != nullptr)
            effect->setMix (static_cast<double> (v));
    };

    // The choices stay empty here; a derived constructor that has modes fills them in.
    describe (m_mode, ParamData::Type::Choice, prefix + " Mode", prefix + "_mode", {}, 0.0f);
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
    // A choice parameter without entries would have nothing to select, so a set without modes
    // lists four common records instead of five.
    if (! m_mode.choices.isEmpty())
        params.add (&m_mode);
    return params;
}

// Range, choices, text functions and callback are left untouched, so each caller sets those it
// needs itself.
void DspParamSet::describe (ParamData& record, ParamData::Type type, const juce::String& name, const juce::String& id,
                            const juce::String& label, float defaultValue)
{
    record.type = type;
    record.name = name;
    record.id = id;
    record.label = label;
    record.defaultValue = defaultValue;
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
        // The cast drops the fraction instead of rounding, so 999.99 reads 999Hz and never 1000Hz.
        // From 1000 up one decimal is kept: 12345 reads 12.3kHz.
        if (value < 1000.0f)
            return juce::String (static_cast<int> (value)) + "Hz";
        return juce::String (value / 1000.0f, 1) + "kHz";
    };
}

juce::StringArray DspParamSet::getSyncChoices()
{
    // The position is the stored value and is cast to the effects' sync enumerations, so the order
    // is fixed. Each of the first five lengths takes three places, t, plain and d: "1/4d" is 3 * 3
    // + 2 = 11, and the default 13 is "1/2".
    return { "1/32t", "1/32", "1/32d", "1/16t", "1/16", "1/16d", "1/8t", "1/8", "1/8d",
             "1/4t", "1/4", "1/4d", "1/2t", "1/2", "1/2d", "Bar", "2 Bar", "4 Bar" };
}
