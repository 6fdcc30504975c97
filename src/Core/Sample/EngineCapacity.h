#pragma once

#include "Core/Sample/PlayableSample.h"
#include "Core/Sample/SampleProperties.h"

#include <array>

namespace Verod::Core::Sample
{
// How small a combined factor (stretch times pitch) a key's engine must accept. An engine's
// buffers grow with one over that floor (about 12 MB at 0.05, 6 MB at 0.15, 48 kHz stereo), so
// each key gets the floor its own sample and settings can reach instead of the instrument's
// lowest, rounded down onto a few steps so that a small change of setting does not rebuild it.
struct EngineCapacity
{
    // How far BPM Warp takes a sample from its own tempo (output over input duration). The
    // engine's work per output frame grows with one over the stretch: a sample recorded far
    // from the host's tempo plays at the nearest of these instead of more than the audio thread
    // can render. With Double or Half Time and Speed on top a note reaches 1/16 to 16.
    static constexpr double k_shortestWarp = 0.25;
    static constexpr double k_longestWarp = 4.0;
    // The stretch BPM Warp gives the sample at the target's tempo, held within the two above; 1
    // without BPM Warp, without the sample's tempo or without a usable target tempo.
    static double warpRatio(const SampleProperties& sample, const TemporaryProperties& settings, double targetBpm);

    // The lowest floor, which every note the instrument allows fits (the render clamps below it).
    static constexpr float k_lowestFloor = 0.05f;
    // Floors a key's engine is built with, lowest first.
    static constexpr std::array<float, 4> k_floors { 0.05f, 0.1f, 0.15f, 0.2f };
    // An engine's longest stretch is this over its floor: its output queue holds six eighths of
    // an analysis block over the floor, a step writes up to a quarter block times the stretch.
    static constexpr float k_stretchCeilingTimesFloor = 3.0f;

    // The smallest stretch times pitch the key can play at this tempo: Double Time or Speed
    // Double, the sample at its tempo against the target's with BPM Warp, the worst key change
    // its sample can get, its Pitch (as low as a phrase's LFO may take it) and Fine, and Octave
    // Down.
    static float lowestCombinedFactor(const SampleProperties& sample, const TemporaryProperties& settings,
                                      double targetBpm);
    // The longest stretch the key can play at this tempo (Half Time, Speed Half, warp).
    static float highestStretch(const SampleProperties& sample, const TemporaryProperties& settings,
                                double targetBpm);
    // The highest step that holds everything the key can play at this tempo. Allocates nothing:
    // the audio thread asks it every block.
    static float floorFor(const SampleProperties& sample, const TemporaryProperties& settings, double targetBpm);

    // Shortest stretches a key's delay line is built for, longest first. The line holds 5 ms over
    // a note's stretch: about a kilobyte a channel at 48 kHz for a quarter, up to 190 kB for the
    // last step, whose line is the longest any note gets.
    static constexpr std::array<float, 4> k_stretchSteps { 0.25f, 1.0f / 16.0f, 1.0f / 64.0f,
                                                           SampleRenderer::k_lowestLineStretch };
    // The shortest stretch the key can play at this tempo (Double Time, Speed Double, warp).
    static float lowestStretch(const SampleProperties& sample, const TemporaryProperties& settings,
                               double targetBpm);
    // The highest step of k_stretchSteps at or below the key's shortest stretch at this tempo.
    // Allocates nothing: the audio thread asks it every block.
    static float stretchStepFor(const SampleProperties& sample, const TemporaryProperties& settings,
                                double targetBpm);
};
} // namespace Verod::Core::Sample
