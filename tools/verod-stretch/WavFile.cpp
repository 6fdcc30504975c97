#include "WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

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

float decode8(const unsigned char* p)
{
    return static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f;
}

float decode16(const unsigned char* p)
{
    return static_cast<float>(static_cast<std::int16_t>(read16(p))) / 32768.0f;
}

float decode24(const unsigned char* p)
{
    const std::int32_t value = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16
                                                         | static_cast<std::uint32_t>(p[2]) << 24);
    return static_cast<float>(value / 256) / 8388608.0f;
}

float decode32(const unsigned char* p)
{
    return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(read32(p))) / 2147483648.0);
}

float decodeFloat32(const unsigned char* p)
{
    float value;
    std::memcpy(&value, p, 4);
    return value;
}

float decodeFloat64(const unsigned char* p)
{
    double value;
    std::memcpy(&value, p, 8);
    return static_cast<float>(value);
}

// One pass per channel with the sample format fixed, so the loop carries no per-sample choice.
template <float (*Decode)(const unsigned char*)>
void deinterleave(const unsigned char* data, std::size_t frames, std::size_t frameBytes, std::size_t sampleBytes,
                  std::vector<std::vector<float>>& channels)
{
    for (std::size_t c = 0; c < channels.size(); ++c)
    {
        float* row = channels[c].data();
        const unsigned char* p = data + c * sampleBytes;
        for (std::size_t i = 0; i < frames; ++i, p += frameBytes)
            row[i] = Decode(p);
    }
}

using Deinterleave = void (*)(const unsigned char*, std::size_t, std::size_t, std::size_t, std::vector<std::vector<float>>&);

Deinterleave deinterleaverFor(int bits, bool floatingPoint)
{
    if (floatingPoint)
        return bits == 32 ? deinterleave<decodeFloat32> : deinterleave<decodeFloat64>;
    switch (bits)
    {
    case 8:
        return deinterleave<decode8>;
    case 16:
        return deinterleave<decode16>;
    case 24:
        return deinterleave<decode24>;
    default:
        return deinterleave<decode32>;
    }
}

// std::lround for |value| below 2^31 without the library call: the fraction x - trunc(x) is
// exact in double, so halves round away from zero exactly as lround does.
std::int32_t roundHalfAway(double value)
{
    const auto whole = static_cast<std::int32_t>(value);
    const double fraction = value - static_cast<double>(whole);
    // Comparisons as numbers, not branches: audio makes the direction unpredictable.
    return whole + static_cast<std::int32_t>(fraction >= 0.5) - static_cast<std::int32_t>(fraction <= -0.5);
}

bool readWholeFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return false;
    const std::streamoff size = file.tellg();
    if (size < 0)
        return false;
    bytes.resize(static_cast<std::size_t>(size));
    file.seekg(0);
    return static_cast<bool>(file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)));
}
} // namespace

bool read(const std::string& path, Audio& audio, std::string& error)
{
    std::vector<unsigned char> bytes;
    if (!readWholeFile(path, bytes))
    {
        error = "cannot read \"" + path + "\"";
        return false;
    }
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
    deinterleaverFor(bits, floatingPoint)(data, frames, frameBytes, static_cast<std::size_t>(bits / 8), audio.channels);
    return true;
}

bool write(const std::string& path, const Audio& audio, std::string& error)
{
    const int channels = static_cast<int>(audio.channels.size());
    const std::size_t frames = channels > 0 ? audio.channels[0].size() : 0;
    const int bytesPerSample = audio.floatingPoint ? 4 : 3;
    const std::size_t dataBytes = frames * static_cast<std::size_t>(channels * bytesPerSample);
    std::vector<unsigned char> out;
    out.reserve(44);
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
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));

    // The samples go out through one small buffer, a few thousand frames at a time, rather than
    // through a copy of the whole file.
    constexpr std::size_t k_chunkFrames = 4096;
    out.resize(k_chunkFrames * static_cast<std::size_t>(channels * bytesPerSample));
    for (std::size_t start = 0; start < frames && file; start += k_chunkFrames)
    {
        const std::size_t count = std::min(k_chunkFrames, frames - start);
        for (int c = 0; c < channels; ++c)
        {
            const float* source = audio.channels[static_cast<std::size_t>(c)].data() + start;
            unsigned char* target = out.data() + static_cast<std::size_t>(c * bytesPerSample);
            const std::size_t stride = static_cast<std::size_t>(channels * bytesPerSample);
            if (audio.floatingPoint)
                for (std::size_t i = 0; i < count; ++i, target += stride)
                    std::memcpy(target, source + i, 4);
            else
                for (std::size_t i = 0; i < count; ++i, target += stride)
                {
                    const float value = source[i];
                    const float clipped = std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
                    const std::int32_t sample = roundHalfAway(static_cast<double>(clipped) * 8388607.0);
                    target[0] = static_cast<unsigned char>(sample);
                    target[1] = static_cast<unsigned char>(sample >> 8);
                    target[2] = static_cast<unsigned char>(sample >> 16);
                }
        }
        file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(count * static_cast<std::size_t>(channels * bytesPerSample)));
    }
    if (!file)
    {
        error = "cannot write \"" + path + "\"";
        return false;
    }
    return true;
}
} // namespace WavFile
