#pragma once

#include "Parameters/ParameterManager.h"

#include <array>
#include <cstdint>
#include <functional>

// The nineteen host parameters of one playable sample, named after its key index. The set binds
// nothing itself: its owner installs the callbacks before handing copies to the registry.
class SampleParamSet
{
public:
    enum Parameter : std::int32_t
    {
        SampleStart = 0,
        SampleEnd,
        Playback,
        Speed,
        Choke,
        Direction,
        Pendulum,
        DirectionLoop,
        Snap,
        Grid,
        Fade,
        Attack,
        Release,
        Pan,
        Volume,
        Warp,
        Pitch,
        Fine,
        Formant
    };

    static constexpr int NUM_PARAMETERS = 19;

    explicit SampleParamSet(int keyIndex);

    const ParameterManager::ParamData& getParam(Parameter parameter) const;
    const std::array<ParameterManager::ParamData, NUM_PARAMETERS>& getParams() const;
    void setParameterCallback(Parameter parameter, std::function<void(float)> callback);

private:
    std::array<ParameterManager::ParamData, NUM_PARAMETERS> m_parameters;
};
