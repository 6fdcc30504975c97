/*
 * Extends the common effect parameters with the reverb's own. The base constructor runs first,
 * then each added record is described, given a range and a text function, and tied to one
 * VerodReverb setter through bind. The list handed out holds pointers into this object, so it is
 * usable only while the set lives.
 */
#include "Parameters/ReverbParamSet.h"

ReverbParamSet::ReverbParamSet (juce::String prefix, VerodDspBase* effect) : DspParamSet (prefix, effect)
{
    // Null when the effect is of another type; every bind call below receives this same pointer.
    auto* reverb = dynamic_cast<VerodReverb*> (effect);
    const juce::NormalisableRange<float> percent { 0.0f, 100.0f, 0.1f, 1.0f };
    const auto frequencies = ParamData::generateFrequencyRange (20.0f, 20000.0f, 0.0f, 1.0f);

    // The stored value stays a percentage and only the text is converted: 50 reads as "4.25s".
    describe (m_length, ParamData::Type::Float, "Reverb Length", "reverb_length", "%", 0.0f);
    m_length.range = percent;
    // Shown as the decay time it stands for: 0.50s to 8.00s.
    m_length.floatToText = [] (float v, int) { return juce::String (v / 100.0f * 7.5f + 0.5f, 2) + "s"; };
    m_length.callback = bind (reverb, &VerodReverb::setLength);

    describe (m_size, ParamData::Type::Float, "Reverb Size", "reverb_size", "%", 50.0f);
    m_size.range = percent;
    m_size.floatToText = decimalText (m_size);
    m_size.callback = bind (reverb, &VerodReverb::setSize);

    describe (m_preDelay, ParamData::Type::Float, "Reverb Pre-delay", "reverb_predelay", "ms", 0.0f);
    // Shares the percent range, so the delay runs from 0 to 100 ms in steps of 0.1.
    m_preDelay.range = percent;
    m_preDelay.floatToText = decimalText (m_preDelay);
    m_preDelay.callback = bind (reverb, &VerodReverb::setPreDelay);

    describe (m_loFreq, ParamData::Type::Float, "Reverb Lo", "reverb_lo", {}, 20.0f);
    m_loFreq.range = frequencies;
    m_loFreq.floatToText = getFreqToStringLambda();
    m_loFreq.callback = bind (reverb, &VerodReverb::setLoFreq);

    describe (m_hiFreq, ParamData::Type::Float, "Reverb Hi", "reverb_hi", {}, 20000.0f);
    m_hiFreq.range = frequencies;
    m_hiFreq.floatToText = getFreqToStringLambda();
    m_hiFreq.callback = bind (reverb, &VerodReverb::setHiFreq);

    describe (m_duck, ParamData::Type::Float, "Reverb Duck", "reverb_duck", "%", 0.0f);
    m_duck.range = percent;
    m_duck.floatToText = decimalText (m_duck);
    m_duck.callback = bind (reverb, &VerodReverb::setDuck);

    // The mode record belongs to the base class; only its choices are set here.
    m_mode.choices = { "Hall", "Plate", "Spring" };
}

juce::Array<DspParamSet::ParamData*> ReverbParamSet::getParams()
{
    auto params = DspParamSet::getParams();
    params.addArray (juce::Array<ParamData*> { &m_length, &m_size, &m_preDelay, &m_loFreq, &m_hiFreq, &m_duck });
    return params;
}
