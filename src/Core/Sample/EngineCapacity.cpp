#include "Core/Sample/EngineCapacity.h"

#include "Engine/Interface/CVorarorarProV3DirectIf.h"

#include <algorithm>
#include <cmath>

namespace Verod::Core::Sample
{
namespace
{
// Held modifiers: Double Time halves the stretch and Half Time doubles it, Octave Down halves
// the pitch.
constexpr double k_fastestModifier = 0.5;
constexpr double k_slowestModifier = 2.0;
constexpr double k_lowestOctave = 0.5;
// Every target key is within six semitones down of a keyed sample.
constexpr int k_worstKeyChange = -6;
// The render works the factors out in floats: a step is taken only with room for its rounding.
constexpr float k_margin = 1.0f - 1e-4f;

// The lowest key change the render can give the sample: an unkeyed one never moves, any other
// may be taken six semitones down (a percussive one follows a fixed key, counted alike: working
// it out would build a key, which allocates, and this runs on the audio thread).
int lowestKeyChange(const SampleProperties& sample) { return sample.Key.has_value() ? k_worstKeyChange : 0; }
} // namespace

double EngineCapacity::warpRatio(const SampleProperties& sample, const TemporaryProperties& settings, double targetBpm)
{
    if (!settings.IsBpmWarp || !sample.Bpm.has_value() || !(targetBpm > 0.0) || !(*sample.Bpm > 0.0))
        return 1.0;
    return std::clamp(*sample.Bpm / targetBpm, k_shortestWarp, k_longestWarp);
}

float EngineCapacity::lowestStretch(const SampleProperties& sample, const TemporaryProperties& settings,
                                    double targetBpm)
{
    return static_cast<float>(warpRatio(sample, settings, targetBpm) * k_fastestModifier
                              * static_cast<double>(settings.Speed.value_or(1.0f)));
}

float EngineCapacity::stretchStepFor(const SampleProperties& sample, const TemporaryProperties& settings,
                                     double targetBpm)
{
    const float shortest = lowestStretch(sample, settings, targetBpm);
    for (const float step : k_stretchSteps)
        if (step <= shortest * k_margin)
            return step;
    return k_stretchSteps.back();
}

float EngineCapacity::lowestCombinedFactor(const SampleProperties& sample, const TemporaryProperties& settings,
                                           double targetBpm)
{
    const double stretch = warpRatio(sample, settings, targetBpm) * k_fastestModifier
                           * static_cast<double>(settings.Speed.value_or(1.0f));
    const float pitchSetting = std::min(settings.Pitch, settings.LowestPitch.value_or(settings.Pitch));
    const double semitones = lowestKeyChange(sample) + static_cast<double>(pitchSetting + settings.Fine);
    // The render clamps the pitch to what the engine takes before it looks at the product.
    const double pitch = std::max(std::pow(2.0, semitones / 12.0) * k_lowestOctave,
                                  static_cast<double>(CVorarorarProV3DirectIf::k_minPitchFactor));
    return static_cast<float>(stretch * pitch);
}

float EngineCapacity::highestStretch(const SampleProperties& sample, const TemporaryProperties& settings,
                                     double targetBpm)
{
    return static_cast<float>(warpRatio(sample, settings, targetBpm) * k_slowestModifier
                              * static_cast<double>(settings.Speed.value_or(1.0f)));
}

float EngineCapacity::floorFor(const SampleProperties& sample, const TemporaryProperties& settings, double targetBpm)
{
    const float lowest = lowestCombinedFactor(sample, settings, targetBpm);
    const float longest = highestStretch(sample, settings, targetBpm);
    for (auto it = k_floors.rbegin(); it != k_floors.rend(); ++it)
        if (*it <= lowest * k_margin && *it * longest <= k_stretchCeilingTimesFloor * k_margin)
            return *it;
    return k_lowestFloor;
}
} // namespace Verod::Core::Sample
