#include "WavFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
                  float* const* rows, std::size_t channels)
{
    for (std::size_t c = 0; c < channels; ++c)
    {
        float* row = rows[c];
        const unsigned char* p = data + c * sampleBytes;
        for (std::size_t i = 0; i < frames; ++i, p += frameBytes)
            row[i] = Decode(p);
    }
}

using Deinterleave = void (*)(const unsigned char*, std::size_t, std::size_t, std::size_t, float* const*, std::size_t);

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

// One sample as the writer stores it: clipped to [-1, 1] (silence when not finite), scaled to
// 24 bits and rounded half away from zero.
std::int32_t toInt24(float value)
{
    const float clipped = std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
    return roundHalfAway(static_cast<double>(clipped) * 8388607.0);
}

// toInt24 over count samples.
void toInt24(const float* source, std::int32_t* target, std::size_t count)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    // Four at a time, the same steps in the same precision: finite check, clip, scale in double,
    // truncate and correct the halves.
    const __m128i magnitude = _mm_set1_epi32(0x7fffffff);
    const __m128i infinity = _mm_set1_epi32(0x7f800000);
    const __m128 low = _mm_set1_ps(-1.0f);
    const __m128 high = _mm_set1_ps(1.0f);
    const __m128d scale = _mm_set1_pd(8388607.0);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d minusHalf = _mm_set1_pd(-0.5);
    auto round2 = [&](__m128 pair) {
        const __m128d scaled = _mm_mul_pd(_mm_cvtps_pd(pair), scale);
        const __m128i whole = _mm_cvttpd_epi32(scaled);
        const __m128d fraction = _mm_sub_pd(scaled, _mm_cvtepi32_pd(whole));
        // Comparison masks are -1 where true: subtracting the up mask adds one.
        const __m128i up = _mm_castpd_si128(_mm_cmpge_pd(fraction, half));
        const __m128i down = _mm_castpd_si128(_mm_cmple_pd(fraction, minusHalf));
        // The masks are 64 bits wide; their even 32-bit halves line up with the two results.
        const __m128i upLow = _mm_shuffle_epi32(up, _MM_SHUFFLE(3, 3, 2, 0));
        const __m128i downLow = _mm_shuffle_epi32(down, _MM_SHUFFLE(3, 3, 2, 0));
        return _mm_add_epi32(_mm_sub_epi32(whole, upLow), downLow);
    };
    for (; i + 4 <= count; i += 4)
    {
        const __m128 x = _mm_loadu_ps(source + i);
        const __m128i finite = _mm_cmplt_epi32(_mm_and_si128(_mm_castps_si128(x), magnitude), infinity);
        const __m128 clipped = _mm_and_ps(_mm_min_ps(_mm_max_ps(x, low), high), _mm_castsi128_ps(finite));
        const __m128i first = round2(clipped);
        const __m128i second = round2(_mm_movehl_ps(clipped, clipped));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm_unpacklo_epi64(first, second));
    }
#endif
    for (; i < count; ++i)
        target[i] = toInt24(source[i]);
}
} // namespace

// Samples go through a buffer of this many frames at a time in both directions.
constexpr std::size_t k_chunkFrames = 4096;
// Frames the writer collects before it writes them out.
constexpr std::size_t k_bufferFrames = 8 * k_chunkFrames;

bool Reader::open(const std::string& path, std::string& error)
{
    m_file.open(path, std::ios::binary | std::ios::ate);
    const std::string cannotRead = "cannot read \"" + path + "\"";
    if (!m_file)
    {
        error = cannotRead;
        return false;
    }
    const std::streamoff end = m_file.tellg();
    if (end < 0)
    {
        error = cannotRead;
        return false;
    }
    const auto fileBytes = static_cast<std::size_t>(end);
    // Reads count bytes at offset into m_bytes, as far as the file holds them.
    auto fetch = [&](std::size_t offset, std::size_t count) {
        m_bytes.resize(count);
        m_file.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(m_file.read(reinterpret_cast<char*>(m_bytes.data()), static_cast<std::streamsize>(count)));
    };
    const std::string notWave = "\"" + path + "\" is not a WAV audio file";
    if (!fetch(0, std::min<std::size_t>(fileBytes, 12)))
    {
        error = cannotRead;
        return false;
    }
    if (fileBytes < 12 || std::memcmp(m_bytes.data(), "RIFF", 4) != 0 || std::memcmp(m_bytes.data() + 8, "WAVE", 4) != 0)
    {
        error = notWave;
        return false;
    }
    std::uint16_t format = 0;
    std::size_t dataOffset = 0;
    std::size_t dataBytes = 0;
    bool haveData = false;
    std::size_t position = 12;
    while (position + 8 <= fileBytes)
    {
        // The header and as much of the body as a format chunk needs.
        const std::size_t available = fileBytes - position - 8;
        if (!fetch(position, 8 + std::min<std::size_t>(available, 26)))
        {
            error = cannotRead;
            return false;
        }
        const unsigned char* chunk = m_bytes.data();
        const std::size_t size = read32(chunk + 4);
        const std::size_t held = std::min(size, available);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && held >= 16)
        {
            format = read16(chunk + 8);
            m_channels = read16(chunk + 10);
            m_sampleRate = read32(chunk + 12);
            m_bits = read16(chunk + 22);
            if (format == k_formatExtensible && held >= 26)
                format = read16(chunk + 32);
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            dataOffset = position + 8;
            dataBytes = held;
            haveData = true;
        }
        position += 8 + size + (size & 1);
    }
    m_floatingPoint = format == k_formatFloat && (m_bits == 32 || m_bits == 64);
    const bool integer = format == k_formatPcm && (m_bits == 8 || m_bits == 16 || m_bits == 24 || m_bits == 32);
    if (!haveData || m_channels < 1 || m_sampleRate <= 0.0 || (!m_floatingPoint && !integer))
    {
        error = notWave;
        return false;
    }
    m_frameBytes = static_cast<std::size_t>(m_channels) * static_cast<std::size_t>(m_bits / 8);
    m_frames = dataBytes / m_frameBytes;
    m_file.clear();
    m_file.seekg(static_cast<std::streamoff>(dataOffset));
    return static_cast<bool>(m_file);
}

bool Reader::read(float* const* rows, std::size_t count)
{
    const Deinterleave deinterleaver = deinterleaverFor(m_bits, m_floatingPoint);
    std::vector<float*> pieces(rows, rows + m_channels);
    for (std::size_t done = 0; done < count;)
    {
        const std::size_t frames = std::min(k_chunkFrames, count - done);
        m_bytes.resize(frames * m_frameBytes);
        if (!m_file.read(reinterpret_cast<char*>(m_bytes.data()), static_cast<std::streamsize>(m_bytes.size())))
            return false;
        for (int c = 0; c < m_channels; ++c)
            pieces[static_cast<std::size_t>(c)] = rows[c] + done;
        deinterleaver(m_bytes.data(), frames, m_frameBytes, static_cast<std::size_t>(m_bits / 8), pieces.data(),
                      static_cast<std::size_t>(m_channels));
        done += frames;
    }
    return true;
}

bool Writer::open(const std::string& path, int channels, std::size_t frames, double sampleRate, bool floatingPoint,
                  std::string& error)
{
    m_path = path;
    m_channels = channels;
    m_floatingPoint = floatingPoint;
    const int bytesPerSample = floatingPoint ? 4 : 3;
    const std::size_t dataBytes = frames * static_cast<std::size_t>(channels * bytesPerSample);
    std::vector<unsigned char> out;
    out.reserve(44);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(out, static_cast<std::uint32_t>(36 + dataBytes));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, floatingPoint ? k_formatFloat : k_formatPcm);
    put16(out, static_cast<std::uint16_t>(channels));
    put32(out, static_cast<std::uint32_t>(std::lround(sampleRate)));
    put32(out, static_cast<std::uint32_t>(std::lround(sampleRate)) * static_cast<std::uint32_t>(channels * bytesPerSample));
    put16(out, static_cast<std::uint16_t>(channels * bytesPerSample));
    put16(out, static_cast<std::uint16_t>(bytesPerSample * 8));
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, static_cast<std::uint32_t>(dataBytes));
    m_file.open(path, std::ios::binary | std::ios::trunc);
    m_file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!m_file)
    {
        error = "cannot write \"" + path + "\"";
        return false;
    }
    return true;
}

void Writer::write(const float* const* rows, std::size_t frames)
{
    const int bytesPerSample = m_floatingPoint ? 4 : 3;
    const std::size_t stride = static_cast<std::size_t>(m_channels * bytesPerSample);
    // The encoded frames collect in one buffer that goes out when full, so short pieces do not
    // each become a write of their own.
    m_bytes.resize(k_bufferFrames * stride + 1);
    m_samples.resize(k_chunkFrames * static_cast<std::size_t>(m_channels));
    for (std::size_t start = 0; start < frames && m_file;)
    {
        const std::size_t count = std::min({k_chunkFrames, frames - start, k_bufferFrames - m_pending});
        unsigned char* const block = m_bytes.data() + m_pending * stride;
        if (m_floatingPoint)
            for (int c = 0; c < m_channels; ++c)
            {
                const float* source = rows[c] + start;
                unsigned char* target = block + static_cast<std::size_t>(c * bytesPerSample);
                for (std::size_t i = 0; i < count; ++i, target += stride)
                    std::memcpy(target, source + i, 4);
            }
        else
        {
            for (int c = 0; c < m_channels; ++c)
                toInt24(rows[c] + start, m_samples.data() + static_cast<std::size_t>(c) * k_chunkFrames, count);
            // Frame by frame, each sample stored as four little-endian bytes whose last one the
            // next sample overwrites (the buffer has one byte to spare for the very last).
            unsigned char* target = block;
            const std::int32_t* samples = m_samples.data();
            const int channels = m_channels;
            for (std::size_t i = 0; i < count; ++i)
                for (int c = 0; c < channels; ++c, target += 3)
                {
                    const auto value = static_cast<std::uint32_t>(samples[static_cast<std::size_t>(c) * k_chunkFrames + i]);
                    if constexpr (std::endian::native == std::endian::little)
                        std::memcpy(target, &value, 4);
                    else
                    {
                        target[0] = static_cast<unsigned char>(value);
                        target[1] = static_cast<unsigned char>(value >> 8);
                        target[2] = static_cast<unsigned char>(value >> 16);
                    }
                }
        }
        m_pending += count;
        start += count;
        if (m_pending == k_bufferFrames)
            flush(stride);
    }
}

void Writer::flush(std::size_t stride)
{
    m_file.write(reinterpret_cast<const char*>(m_bytes.data()), static_cast<std::streamsize>(m_pending * stride));
    m_pending = 0;
}

bool Writer::close(std::string& error)
{
    flush(static_cast<std::size_t>(m_channels * (m_floatingPoint ? 4 : 3)));
    m_file.close();
    if (!m_file)
    {
        error = "cannot write \"" + m_path + "\"";
        return false;
    }
    return true;
}

bool read(const std::string& path, Audio& audio, std::string& error)
{
    Reader reader;
    if (!reader.open(path, error))
        return false;
    audio.sampleRate = reader.sampleRate();
    audio.floatingPoint = reader.floatingPoint();
    audio.channels.assign(static_cast<std::size_t>(reader.channels()), std::vector<float>(reader.frames()));
    std::vector<float*> rows;
    for (auto& channel : audio.channels)
        rows.push_back(channel.data());
    if (!reader.read(rows.data(), reader.frames()))
    {
        error = "cannot read \"" + path + "\"";
        return false;
    }
    return true;
}

bool write(const std::string& path, const Audio& audio, std::string& error)
{
    const int channels = static_cast<int>(audio.channels.size());
    const std::size_t frames = channels > 0 ? audio.channels[0].size() : 0;
    Writer writer;
    if (!writer.open(path, channels, frames, audio.sampleRate, audio.floatingPoint, error))
        return false;
    std::vector<const float*> rows;
    for (const auto& channel : audio.channels)
        rows.push_back(channel.data());
    writer.write(rows.data(), frames);
    return writer.close(error);
}
} // namespace WavFile
