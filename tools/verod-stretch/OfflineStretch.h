#pragma once

#include <cstdint>
#include <functional>

class CVorarorarProV3DirectIf;
#include <string>
#include <vector>

// Renders a whole signal through one engine instance the way a voice drives it: prime with the
// pre-processing pass, feed exactly the frames the engine asks for, run the due process steps,
// collect, then flush. The result is aligned with the input and exactly round(frames x stretch)
// frames long. Used by the command-line tool, the quality tests and the benchmark.
namespace OfflineStretch
{
struct Settings
{
    double stretch = 1.0;   // output duration / input duration
    double semitones = 0.0; // pitch shift, may be fractional
    double formant = 1.0;   // formant-shift factor, 1 = none
    int engineVersion = 0;  // the factory's core choice: 0 the Pro core, 1 phase vocoder, 2 mobile
};

struct Statistics
{
    std::int64_t blocks = 0;
    double worstBlockSeconds = 0.0; // largest time spent on one block of process steps
};

// A signal taken and delivered in pieces, for files longer than one wants to hold in memory.
struct Stream
{
    int channels = 0;
    std::int64_t frames = 0; // per channel
    // Fills rows[c][0 .. count) with the frames from position on; never asked past the end.
    std::function<bool(std::int64_t position, int count, float* const* rows)> read;
    // Called with the output length once the engine has accepted the settings, before the first
    // write; false with a reason stops the render.
    std::function<bool(std::int64_t outputFrames, std::string& error)> begin;
    // Takes the next count output frames, in order; round(frames x stretch) in all.
    std::function<bool(const float* const* rows, int count)> write;
};

// channels[c] holds the frames of channel c (all the same length). Returns 0 or the engine's
// result code; error receives a one-line reason on failure.
int render(const std::vector<std::vector<float>>& input, float sampleRate, const Settings& settings,
           std::vector<std::vector<float>>& output, std::string& error, Statistics* statistics = nullptr);

// The same through an engine the caller made (and initialised) for input.size() channels.
int render(CVorarorarProV3DirectIf& engine, const std::vector<std::vector<float>>& input, const Settings& settings,
           std::vector<std::vector<float>>& output, std::string& error, Statistics* statistics = nullptr);
// The same as the first form, a piece at a time; the delivered frames are identical to it.
int render(const Stream& stream, float sampleRate, const Settings& settings, std::string& error,
           Statistics* statistics = nullptr);
int render(CVorarorarProV3DirectIf& engine, const Stream& stream, const Settings& settings, std::string& error,
           Statistics* statistics = nullptr);
} // namespace OfflineStretch
