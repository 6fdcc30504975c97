#include "Core/Sample/EngineCapacity.h"

#include "Engine/Interface/CVorarorarProV3Direct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace Verod::Core::Sample
{
namespace
{
struct Case
{
    const char* label;
    std::optional<double> sampleBpm;
    bool keyed;
    double targetBpm;
    bool warp;
    std::optional<float> speed;
    float pitch;
    float fine;
    float expectedFloor;
    // How low a phrase's pitch LFO may take Pitch; none when no phrase moves it.
    std::optional<float> lowestPitch = {};
};

// A sample at the target's tempo with Speed Normal and no pitch reaches 0.25 x 0.707 / 2 = 0.177
// with Double Time, Octave Down and the worst key held.
const Case k_cases[] = {
    { "at the target's tempo", 120.0, true, 120.0, true, {}, 0.0f, 0.0f, 0.15f },
    { "Speed Double", 120.0, true, 120.0, true, 0.5f, 0.0f, 0.0f, 0.05f },
    { "Speed Half", 120.0, true, 120.0, true, 2.0f, 0.0f, 0.0f, 0.2f },
    { "the target twice as fast", 120.0, true, 240.0, true, {}, 0.0f, 0.0f, 0.05f },
    { "the target twice as fast, BPM Warp off", 120.0, true, 240.0, false, {}, 0.0f, 0.0f, 0.15f },
    { "the target a little faster", 120.0, true, 125.0, true, {}, 0.0f, 0.0f, 0.15f },
    { "the target a third faster", 120.0, true, 160.0, true, {}, 0.0f, 0.0f, 0.1f },
    { "a sample without a tempo", {}, true, 240.0, true, {}, 0.0f, 0.0f, 0.15f },
    { "an octave up", 120.0, true, 120.0, true, {}, 12.0f, 0.0f, 0.2f },
    { "an octave down", 120.0, true, 120.0, true, {}, -12.0f, 0.0f, 0.05f },
    { "three semitones and a cent down", 120.0, true, 120.0, true, {}, -3.0f, -0.01f, 0.1f },
    { "two semitones and a cent down", 120.0, true, 120.0, true, {}, -2.0f, -0.01f, 0.15f },
    { "a sample without a key", 120.0, false, 120.0, true, {}, 0.0f, 0.0f, 0.2f },
    { "a phrase's LFO may take it five semitones down", 120.0, true, 120.0, true, {}, 0.0f, 0.0f, 0.1f, -5.0f },
    { "a phrase's LFO takes it up only", 120.0, true, 120.0, true, {}, 0.0f, 0.0f, 0.15f, 0.0f },
    // Half Time and Speed Half at a quarter of the sample's tempo stretch 16 times, which an
    // engine for 0.2 cannot (15): the floor comes down for the stretch alone.
    { "the slowest stretch", 120.0, true, 30.0, true, 2.0f, 0.0f, 0.0f, 0.15f },
};

// Every combined factor the render can ask of the key: each modifier combination the MIDI can
// hold (Half Time wins over Double Time, Octave Up over Octave Down) and each key change.
template <typename Visit>
void forEachReachableFactor(const SampleProperties& sample, const TemporaryProperties& settings, double targetBpm,
                            Visit&& visit)
{
    const double warp = settings.IsBpmWarp && sample.Bpm ? *sample.Bpm / targetBpm : 1.0;
    for (const double timeRatio : { 0.5, 1.0, 2.0 })
        for (const double pitchScale : { 0.5, 1.0, 2.0 })
            for (int interval = sample.Key ? -6 : 0; interval <= (sample.Key ? 6 : 0); ++interval)
                for (const float setting : { settings.Pitch, settings.LowestPitch.value_or(settings.Pitch) })
            {
                const float stretch = static_cast<float>(warp * timeRatio) * settings.Speed.value_or(1.0f);
                const double scale = std::pow(2.0, (interval + static_cast<double>(setting + settings.Fine)) / 12.0);
                const float pitch = std::clamp(static_cast<float>(scale * pitchScale),
                                               CVorarorarProV3DirectIf::k_minPitchFactor,
                                               CVorarorarProV3DirectIf::k_maxPitchFactor);
                visit(stretch, pitch);
            }
}

// How many of the factors the key reaches an engine built for floor refuses or clamps: a pitch
// changed on the way in, or a stretch above the longest it holds. Factors below the instrument's
// own floor are clamped by every engine alike and are not counted.
int countRefused(float floor, const SampleProperties& sample, const TemporaryProperties& settings, double targetBpm)
{
    CVorarorarProV3DirectIf* engine = nullptr;
    if (CVorarorarProV3DirectIf::CreateInstance(engine, 2, 48000.0f, 0, floor) != 0)
        return -1;
    const float maxStretch = static_cast<CVorarorarProV3Direct*>(engine)->GetMaxStretch();
    int refused = 0;
    forEachReachableFactor(sample, settings, targetBpm,
                           [&](float stretch, float pitch)
                           {
                               if (stretch * pitch < SampleRenderer::k_minCombinedFactor)
                                   return;
                               float accepted = pitch;
                               if (engine->SetStretchPitchQFactor(stretch, accepted, false) != 0 || accepted != pitch
                                   || stretch > maxStretch)
                                   ++refused;
                           });
    CVorarorarProV3DirectIf::DestroyInstance(engine);
    return refused;
}
} // namespace

// The floor chosen for a key is the highest step whose engine takes every stretch and pitch the
// key can reach: the engine accepts each of them unclamped, and the step above would not.
TEST(EngineCapacity, TheFloorHoldsEveryFactorTheKeyCanReach)
{
    for (const auto& c : k_cases)
    {
        SCOPED_TRACE(c.label);
        SampleProperties sample;
        sample.Bpm = c.sampleBpm;
        if (c.keyed)
            sample.Key = Music::Key(Music::NoteName::A, Music::MajorScale);
        TemporaryProperties settings;
        settings.IsBpmWarp = c.warp;
        settings.Speed = c.speed;
        settings.Pitch = c.pitch;
        settings.Fine = c.fine;
        settings.LowestPitch = c.lowestPitch;

        const float floor = EngineCapacity::floorFor(sample, settings, c.targetBpm);
        EXPECT_FLOAT_EQ(floor, c.expectedFloor);

        // The engine of the floor takes every factor; that of the next step up refuses one.
        EXPECT_EQ(countRefused(floor, sample, settings, c.targetBpm), 0);
        const auto* step = std::find(EngineCapacity::k_floors.begin(), EngineCapacity::k_floors.end(), floor);
        ASSERT_NE(step, EngineCapacity::k_floors.end());
        if (std::next(step) != EngineCapacity::k_floors.end())
        {
            EXPECT_GT(countRefused(*std::next(step), sample, settings, c.targetBpm), 0)
                << "a floor of " << *std::next(step) << " would hold it too";
        }
    }
}

// BPM Warp follows the target's tempo up to four times the sample's own either way, so a note's
// stretch stays where the engine renders in real time; the key's engine is sized for the same
// ratio. A target that is no usable tempo leaves the sample as recorded.
TEST(EngineCapacity, TheWarpStaysWithinFourTimesTheSamplesTempo)
{
    struct WarpCase
    {
        const char* label;
        std::optional<double> sampleBpm;
        double targetBpm;
        bool warp;
        double expected;
    };
    const WarpCase cases[] = {
        { "at the target's tempo", 120.0, 120.0, true, 1.0 },
        { "half the target's tempo", 60.0, 120.0, true, 0.5 },
        { "four times the target's tempo", 480.0, 120.0, true, 4.0 },
        { "a sample at 1 BPM", 1.0, 120.0, true, 0.25 },
        { "a sample at 1 BPM, the target at 1 BPM", 1.0, 1.0, true, 1.0 },
        { "a sample at a million BPM", 1.0e6, 120.0, true, 4.0 },
        { "the fastest host", 100.0, 1000.0, true, 0.25 },
        { "BPM Warp off", 1.0, 120.0, false, 1.0 },
        { "a sample without a tempo", {}, 120.0, true, 1.0 },
        { "a target that is not a number", 120.0, std::numeric_limits<double>::quiet_NaN(), true, 1.0 },
        { "an infinite target", 120.0, std::numeric_limits<double>::infinity(), true, 0.25 },
    };
    for (const auto& c : cases)
    {
        SampleProperties sample;
        sample.Bpm = c.sampleBpm;
        TemporaryProperties settings;
        settings.IsBpmWarp = c.warp;
        EXPECT_DOUBLE_EQ(EngineCapacity::warpRatio(sample, settings, c.targetBpm), c.expected) << c.label;
        // Double Time halves it for the engine's shortest stretch.
        EXPECT_FLOAT_EQ(EngineCapacity::lowestStretch(sample, settings, c.targetBpm), static_cast<float>(c.expected / 2.0))
            << c.label;
    }
}
} // namespace Verod::Core::Sample
