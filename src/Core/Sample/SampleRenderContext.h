#pragma once

#include "Core/Music/Key.h"

#include <cstdint>
#include <optional>

namespace Verod::Core::Sample
{
// What a sample is prepared or rendered for: the output's channels and rate and, for playback,
// the tempo and key it follows. A plain value, built fresh where needed.
struct SampleRenderContext
{
    std::int32_t CurrentNumChannels = 0;
    double CurrentSampleRate = 0.0;
    // The transport's position and time signature; carried for playback, read by nothing yet.
    std::optional<double> PpqPosition;
    std::optional<std::int32_t> TimeSignatureNumerator;
    std::optional<std::int32_t> TimeSignatureDenominator;
    std::optional<double> TargetBpm;
    std::optional<Music::Key> TargetKey;

    // Channels and rate only, every optional empty.
    static SampleRenderContext constructForPreview(int numChannels, double sampleRate);

    // Every optional engaged.
    static SampleRenderContext constructForPlayback(int numChannels, double sampleRate, double ppqPosition,
                                                    int timeSignatureNumerator, int timeSignatureDenominator,
                                                    double targetBpm, Music::Key targetKey);
};
} // namespace Verod::Core::Sample
