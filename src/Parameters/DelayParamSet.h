#pragma once

#include "DSP/Delay/VerodDelay.h"
#include "Parameters/DspParamSet.h"

// Host parameters of the delay slot: the common five plus times, sync, the left/right lock, note
// lengths, feedback, cut filters and ducking, bound to the slot's delay. The lock itself reaches
// the delay only through the links the processor declares.
class DelayParamSet : public DspParamSet
{
public:
    DelayParamSet (juce::String prefix, VerodDspBase* effect);

    // The common list, then the ten delay records in member order.
    juce::Array<ParamData*> getParams() override;

    ParamData m_lTime;
    ParamData m_rTime;
    ParamData m_sync;
    ParamData m_lrLock;
    ParamData m_syncL;
    ParamData m_syncR;
    ParamData m_feedback;
    ParamData m_loCut;
    ParamData m_hiCut;
    ParamData m_duck;
};
