/*
 * Lets an owner run and tune a reverb without knowing its concrete class; ReverbFDN8 implements
 * it.
 */
#pragma once

#include <juce_dsp/juce_dsp.h>

namespace Rorav
{
// The controls every feedback-delay-network reverb offers its owner.
class ReverbApiFDN
{
public:
    // Virtual, so deleting through this base runs the derived destructor.
    virtual ~ReverbApiFDN() = default;

    virtual void processSample (double& left, double& right) = 0;
    virtual void setLength (double percent) = 0;
    virtual void setRoomSize (double percent) = 0;
    virtual void setDampHi (double hz) = 0;
    virtual void setDampLo (double hz) = 0;
    virtual void setDetuneDepth (double ms) = 0;
    virtual void setDetuneSpeed (double hz) = 0;
};
} // namespace Rorav
