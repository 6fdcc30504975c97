#include "WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace WavFile
{
namespace
{
constexpr std::uint16_t k_formatPcm = 1;
constexpr std::uint16_t k_formatFloat = 3;
constexpr std::uint16_t k_formatExtensible = 0xFFFE;

std::uint32_t read32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16
           | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t read16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

void put32(std::vector<unsigned char>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void put16(std::vector<unsigned char>& out, std::uint16_t value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

float decode(const unsigned char* p, int bits, bool floatingPoint)
{
    if (floatingPoint)
    {
        if (bits == 32)
        {
            float value;
            std::memcpy(&value, p, 4);
            return value;
        }
        double value;
        std::memcpy(&value, p, 8);
        return static_cast<float>(value);
    }
    switch (bits)
    {
    case 8:
        return static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f;
    case 16:
        return static_cast<float>(static_cast<std::int16_t>(read16(p))) / 32768.0f;
    case 24:
    {
        const std::int32_t value = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16
                                                             | static_cast<std::uint32_t>(p[2]) << 24);
        return static_cast<float>(value / 256) / 8388608.0f;
    }
    default:
        return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(read32(p))) / 2147483648.0);
    }
}
} // namespace

bool read(const std::string& path, Audio& audio, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        error = "cannot read \"" + path + "\"";
        return false;
    }
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string notWave = "\"" + path + "\" is not a WAV audio file";
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    {
        error = notWave;
        return false;
    }
    int channels = 0, bits = 0;
    std::uint16_t format = 0;
    const unsigned char* data = nullptr;
    std::size_t dataBytes = 0;
    std::size_t position = 12;
    while (position + 8 <= bytes.size())
    {
        const unsigned char* chunk = bytes.data() + position;
        const std::size_t size = read32(chunk + 4);
        const std::size_t available = std::min(size, bytes.size() - position - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && available >= 16)
        {
            format = read16(chunk + 8);
            channels = read16(chunk + 10);
            audio.sampleRate = read32(chunk + 12);
            bits = read16(chunk + 22);
            if (format == k_formatExtensible && available >= 26)
                format = read16(chunk + 32);
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            data = chunk + 8;
            dataBytes = available;
        }
        position += 8 + size + (size & 1);
    }
    const bool floatingPoint = format == k_formatFloat && (bits == 32 || bits == 64);
    const bool integer = format == k_formatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (data == nullptr || channels < 1 || audio.sampleRate <= 0.0 || (!floatingPoint && !integer))
    {
        error = notWave;
        return false;
    }
    const std::size_t frameBytes = static_cast<std::size_t>(channels) * static_cast<std::size_t>(bits / 8);
    const std::size_t frames = dataBytes / frameBytes;
    audio.floatingPoint = floatingPoint;
    audio.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            audio.channels[static_cast<std::size_t>(c)][i] = decode(data + i * frameBytes + static_cast<std::size_t>(c * bits / 8), bits, floatingPoint);
    return true;
}

bool write(const std::string& path, const Audio& audio, std::string& error)
{
    const int channels = static_cast<int>(audio.channels.size());
    const std::size_t frames = channels > 0 ? audio.channels[0].size() : 0;
    const int bytesPerSample = audio.floatingPoint ? 4 : 3;
    const std::size_t dataBytes = frames * static_cast<std::size_t>(channels * bytesPerSample);
    std::vector<unsigned char> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(out, static_cast<std::uint32_t>(36 + dataBytes));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, audio.floatingPoint ? k_formatFloat : k_formatPcm);
    put16(out, static_cast<std::uint16_t>(channels));
    put32(out, static_cast<std::uint32_t>(std::lround(audio.sampleRate)));
    put32(out, static_cast<std::uint32_t>(std::lround(audio.sampleRate)) * static_cast<std::uint32_t>(channels * bytesPerSample));
    put16(out, static_cast<std::uint16_t>(channels * bytesPerSample));
    put16(out, static_cast<std::uint16_t>(bytesPerSample * 8));
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, static_cast<std::uint32_t>(dataBytes));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const float value = audio.channels[static_cast<std::size_t>(c)][i];
            if (audio.floatingPoint)
            {
                unsigned char raw[4];
                std::memcpy(raw, &value, 4);
                out.insert(out.end(), raw, raw + 4);
            }
            else
            {
                const float clipped = std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
                const auto sample = static_cast<std::int32_t>(std::lround(static_cast<double>(clipped) * 8388607.0));
                out.push_back(static_cast<unsigned char>(sample));
                out.push_back(static_cast<unsigned char>(sample >> 8));
                out.push_back(static_cast<unsigned char>(sample >> 16));
            }
        }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size())))
    {
        error = "cannot write \"" + path + "\"";
        return false;
    }
    return true;
}
} // namespace WavFile
