#pragma once

#include <string>
#include <vector>

// Just enough RIFF/WAVE for the tool: reads integer PCM (8 to 32 bits) and IEEE float (32 and
// 64 bits), plain or extensible; writes 24-bit PCM or 32-bit float.
namespace WavFile
{
struct Audio
{
    double sampleRate = 0.0;
    bool floatingPoint = false;
    std::vector<std::vector<float>> channels;
};

// False with a one-line reason when the file cannot be read or is not WAVE audio.
bool read(const std::string& path, Audio& audio, std::string& error);
bool write(const std::string& path, const Audio& audio, std::string& error);
} // namespace WavFile
