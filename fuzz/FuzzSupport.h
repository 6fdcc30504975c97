#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// What the fuzz targets, their regression runner and the input generator share: a reader that
// turns fuzz bytes into values (running dry yields zeros, never an error), the writer that
// builds inputs in the same encoding, and the engine call sequence's opcodes.
namespace Fuzz
{
class ByteReader
{
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_position >= m_size; }

    std::uint8_t byte()
    {
        return m_position < m_size ? m_data[m_position++] : std::uint8_t{0};
    }

    // Raw bits, so NaN, infinities and denormals all come through.
    float rawFloat()
    {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= static_cast<std::uint32_t>(byte()) << (8 * i);
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    std::int32_t int32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(rawFloatBits())); }

private:
    std::uint32_t rawFloatBits()
    {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return bits;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

class ByteWriter
{
public:
    ByteWriter& byte(std::uint8_t value)
    {
        m_bytes.push_back(value);
        return *this;
    }
    ByteWriter& rawFloat(float value)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        return *this;
    }
    ByteWriter& int32(std::int32_t value) { return rawFloat(std::bit_cast<float>(value)); }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// The engine target's input: a header (core version, channels, rate index, minimum combined
// factor), then operations, each an opcode byte and its arguments.
namespace Engine
{
// Mostly the rates voices run at; the large-block rates are slow under the sanitizers.
inline constexpr float k_rates[] = {8000.0f, 22050.0f, 44100.0f, 48000.0f, 48000.0f, 96000.0f, 384000.0f, 7999.0f};
// Bounds that keep one input to milliseconds: the faults need few calls, not many.
inline constexpr int k_maxOperations = 24;
inline constexpr int k_maxStepsPerBlock = 32;

enum Opcode : std::uint8_t
{
    SetStretchPitchQ = 0,  // float stretch, float pitch, byte smooth
    SetStretchQPitch = 1,  // float stretch, float pitch, byte smooth
    SetEnvelope = 2,       // float factor
    PreProcess = 3,        // byte mode
    PlayBlock = 4,         // byte: 0 = the frames asked for, else that many x 37
    Flush = 5,             //
    Reset = 6,             //
    WriteInput = 7,        // byte position / 256 of the row, float value
    SyncPoint = 8,         // int32 in, int32 out, float pitch
    SetEnvelopeOrder = 9,  // int32 order
    NumOpcodes = 10
};

inline ByteWriter header(int version, int channels, int rateIndex, float minCombinedFactor)
{
    ByteWriter writer;
    writer.byte(static_cast<std::uint8_t>(version)).byte(static_cast<std::uint8_t>(channels - 1));
    writer.byte(static_cast<std::uint8_t>(rateIndex)).rawFloat(minCombinedFactor);
    return writer;
}
} // namespace Engine
} // namespace Fuzz
