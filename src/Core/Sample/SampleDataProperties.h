#pragma once

#include <cstdint>

namespace Verod::Core::Sample
{
// Describes one block of sample audio.
struct SampleDataProperties
{
    double SampleRate = 0.0;
    std::int32_t NumSamples = 0;
    // For decoded audio, the file's own channel count, even when more than the two kept.
    std::int32_t NumChannels = 0;
    double Bpm = 120.0;
};
} // namespace Verod::Core::Sample
