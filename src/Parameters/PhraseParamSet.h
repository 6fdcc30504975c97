#pragma once

#include "Parameters/ParameterManager.h"

#include <array>
#include <cstdint>
#include <functional>

// The nineteen host parameters of one phrase, named after the phrase index. The set binds
// nothing itself: its owner installs the callbacks before handing copies to the registry.
class PhraseParamSet
{
public:
    enum Parameter : std::int32_t
    {
        Sample = 0,
        Delay,
        Pitch,
        Filter,
        Volume,
        Reverb,
        LowCut,
        HighCut,
        Direction,
        Pendulum,
        Loop,
        RateQuantized,
        RateMs,
        Sync,
        Latch,
        Beat,
        Retrig,
        Swing,
        Steps
    };

    static constexpr int NUM_PARAMETERS = 19;

    explicit PhraseParamSet(int phraseIndex);

    const ParameterManager::ParamData& getParam(Parameter parameter) const;
    const std::array<ParameterManager::ParamData, NUM_PARAMETERS>& getParams() const;
    void setParameterCallback(Parameter parameter, std::function<void(float)> callback);

private:
    std::array<ParameterManager::ParamData, NUM_PARAMETERS> m_parameters;
};
