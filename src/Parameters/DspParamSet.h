#pragma once

#include "DSP/Base/VerodDspBase.h"
#include "Parameters/ParameterManager.h"

#include <functional>

// The host parameters every effect slot has (power, gains, mix, mode), bound to the slot's effect
// through the records' callbacks, plus the text conversions the effect sets share. The set must
// outlive the registry's parameters: the text functions read its records through a pointer to it.
class DspParamSet
{
public:
    using ParamData = ParameterManager::ParamData;
    using FloatToText = std::function<juce::String (float, int)>;
    using IntToText = std::function<juce::String (int, int)>;

    // The effect may be null; the callbacks then do nothing.
    DspParamSet (juce::String prefix, VerodDspBase* effect);
    virtual ~DspParamSet() = default;

    DspParamSet (const DspParamSet&) = delete;
    DspParamSet& operator= (const DspParamSet&) = delete;

    // Power, input gain, output gain, mix, then the mode when it has choices.
    virtual juce::Array<ParamData*> getParams();

    // 20 reads 20Hz, 999.9 reads 999Hz, 1000 reads 1.0kHz.
    static FloatToText getFreqToStringLambda();
    // The note lengths of tempo-synced times, "1/32t" to "4 Bar".
    static juce::StringArray getSyncChoices();

    ParamData m_inputGain;
    ParamData m_outputGain;
    ParamData m_power;
    ParamData m_mix;
    ParamData m_mode;

protected:
    // Sets what every record states: its type, display name, identifier, unit label and default.
    static void describe (ParamData& record, ParamData::Type type, const juce::String& name, const juce::String& id,
                          const juce::String& label, float defaultValue);

    // A record's callback that runs the operation on the effect; with no effect of that kind (the
    // set was built with another one, or none) it does nothing.
    template <typename Effect>
    static std::function<void (float)> bind (Effect* effect, void (Effect::*operation) (float))
    {
        return [effect, operation] (float v)
        {
            if (effect != nullptr)
                (effect->*operation) (v);
        };
    }

    // One decimal place followed by the record's own label, read at call time: -6.0dB, 100.0%.
    FloatToText decimalText (const ParamData& record) const;
    // The entry of the record's own choice list; empty outside the list.
    IntToText choiceText (const ParamData& record) const;
};
