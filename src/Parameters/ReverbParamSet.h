#pragma once

#include "DSP/Reverb/VerodReverb.h"
#include "Parameters/DspParamSet.h"

// Host parameters of the reverb slot: the common five plus length, size, pre-delay, damping and
// ducking, bound to the slot's reverb.
class ReverbParamSet : public DspParamSet
{
public:
    ReverbParamSet (juce::String prefix, VerodDspBase* effect);

    // The common list, then length, size, pre-delay, low and high damping and duck.
    juce::Array<ParamData*> getParams() override;

    ParamData m_length;
    ParamData m_size;
    ParamData m_preDelay;
    ParamData m_loFreq;
    ParamData m_hiFreq;
    ParamData m_duck;
};
