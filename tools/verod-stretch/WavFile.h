#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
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

// Reads the samples of a file a piece at a time, with the same checks and values as read().
class Reader
{
public:
    bool open(const std::string& path, std::string& error);
    int channels() const { return m_channels; }
    std::size_t frames() const { return m_frames; }
    double sampleRate() const { return m_sampleRate; }
    bool floatingPoint() const { return m_floatingPoint; }
    // Decodes the next count frames (at most those left) into rows[c][0 .. count); false when
    // the file cannot be read any more.
    bool read(float* const* rows, std::size_t count);

private:
    std::ifstream m_file;
    std::vector<unsigned char> m_bytes;
    std::size_t m_frames = 0;
    std::size_t m_frameBytes = 0;
    double m_sampleRate = 0.0;
    int m_channels = 0;
    int m_bits = 0;
    bool m_floatingPoint = false;
};

// Writes a file of a length known in advance a piece at a time; the bytes are those write()
// gives for the same samples.
class Writer
{
public:
    bool open(const std::string& path, int channels, std::size_t frames, double sampleRate, bool floatingPoint,
              std::string& error);
    // Appends count frames from rows[c][0 .. count).
    void write(const float* const* rows, std::size_t count);
    // False with the reason when any write failed.
    bool close(std::string& error);

private:
    void flush(std::size_t stride);

    std::ofstream m_file;
    std::vector<unsigned char> m_bytes;
    std::vector<std::int32_t> m_samples;
    std::size_t m_pending = 0; // frames in m_bytes not yet written
    std::string m_path;
    int m_channels = 0;
    bool m_floatingPoint = false;
};
} // namespace WavFile
