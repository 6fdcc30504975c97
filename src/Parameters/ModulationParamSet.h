#pragma once

#include "DSP/Modulation/VerodModulation.h"
#include "Parameters/DspParamSet.h"

// Host parameters of the modulation slot: the common five plus rate, depth, feedback, LFO shape,
// tempo sync and note length. Apart from the depth, the callbacks write the effect's settings and
// those of its four pitch modulators directly.
class ModulationParamSet : public DspParamSet
{
public:
    ModulationParamSet (juce::String prefix, VerodDspBase* effect);

    // The common list, then rate, depth, feedback, shape, sync value and sync.
    juce::Array<ParamData*> getParams() override;

    ParamData m_rate;
    ParamData m_depth;
    ParamData m_feedback;
    ParamData m_shape;
    ParamData m_sync;
    ParamData m_syncValue;
};
