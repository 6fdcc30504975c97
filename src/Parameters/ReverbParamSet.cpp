#include "Parameters/ReverbParamSet.h"

namespace
{
using ParamData = ParameterManager::ParamData;

// Binds a record to a reverb operation; a set built with another kind of effect does nothing.
std::function<void (float)> bind (VerodReverb* reverb, void (VerodReverb::*operation) (float))
{
    return [reverb, operation] (float v)
    {
        if (reverb != nullptr)
            (reverb->*operation) (v);
    };
}

void describe (ParamData& record, const juce::String& name, const juce::String& id, const juce::String& label,
               juce::NormalisableRange<float> range, float defaultValue)
{
    record.type = ParamData::Type::Float;
    record.name = name;
    record.id = id;
    record.label = label;
    record.range = range;
    record.defaultValue = defaultValue;
}
} // namespace

ReverbParamSet::ReverbParamSet (juce::String prefix, VerodDspBase* effect) : DspParamSet (prefix, effect)
{
    auto* reverb = dynamic_cast<VerodReverb*> (effect);
    const juce::NormalisableRange<float> percent { 0.0f, 100.0f, 0.1f, 1.0f };
    const auto frequencies = ParamData::generateFrequencyRange (20.0f, 20000.0f, 0.0f, 1.0f);

    describe (m_length, "Reverb Length", "reverb_length", "%", percent, 0.0f);
    // Shown as the decay time it stands for: 0.50s to 8.00s.
    m_length.floatToText = [] (float v, int) { return juce::String (v / 100.0f * 7.5f + 0.5f, 2) + "s"; };
    m_length.callback = bind (reverb, &VerodReverb::setLength);

    describe (m_size, "Reverb Size", "reverb_size", "%", percent, 50.0f);
    m_size.floatToText = decimalText (m_size);
    m_size.callback = bind (reverb, &VerodReverb::setSize);

    describe (m_preDelay, "Reverb Pre-delay", "reverb_predelay", "ms", percent, 0.0f);
    m_preDelay.floatToText = decimalText (m_preDelay);
    m_preDelay.callback = bind (reverb, &VerodReverb::setPreDelay);

    describe (m_loFreq, "Reverb Lo", "reverb_lo", {}, frequencies, 20.0f);
    m_loFreq.floatToText = getFreqToStringLambda();
    m_loFreq.callback = bind (reverb, &VerodReverb::setLoFreq);

    describe (m_hiFreq, "Reverb Hi", "reverb_hi", {}, frequencies, 20000.0f);
    m_hiFreq.floatToText = getFreqToStringLambda();
    m_hiFreq.callback = bind (reverb, &VerodReverb::setHiFreq);

    describe (m_duck, "Reverb Duck", "reverb_duck", "%", percent, 0.0f);
    m_duck.floatToText = decimalText (m_duck);
    m_duck.callback = bind (reverb, &VerodReverb::setDuck);

    m_mode.choices = { "Hall", "Plate", "Spring" };
}

juce::Array<DspParamSet::ParamData*> ReverbParamSet::getParams()
{
    auto params = DspParamSet::getParams();
    params.addArray (juce::Array<ParamData*> { &m_length, &m_size, &m_preDelay, &m_loFreq, &m_hiFreq, &m_duck });
    return params;
}
