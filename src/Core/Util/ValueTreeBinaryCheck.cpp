#include "Core/Util/ValueTreeBinaryCheck.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace ValueTreeBinaryCheck
{
namespace
{
// Type markers of the framework's var encoding.
enum VarMarker : std::uint8_t
{
    k_markerInt = 1,
    k_markerBoolTrue = 2,
    k_markerBoolFalse = 3,
    k_markerDouble = 4,
    k_markerString = 5,
    k_markerInt64 = 6,
    k_markerArray = 7,
    k_markerBinary = 8,
    k_markerUndefined = 9
};

class Walker
{
public:
    Walker(const std::uint8_t* data, std::size_t size) : m_position(data), m_end(data + size) {}

    bool tree(int depth)
    {
        if (depth > k_maxDepth || !nonEmptyString())
            return false;
        int properties = 0;
        if (!count(properties, k_maxProperties))
            return false;
        for (int i = 0; i < properties; ++i)
            if (!nonEmptyString() || !var(depth + 1))
                return false;
        int children = 0;
        if (!count(children, k_maxChildren))
            return false;
        for (int i = 0; i < children; ++i)
            if (!tree(depth + 1))
                return false;
        return true;
    }

private:
    std::size_t remaining() const { return static_cast<std::size_t>(m_end - m_position); }

    // A name or type: bytes up to a terminating zero, which must be present.
    bool nonEmptyString()
    {
        const auto* terminator = static_cast<const std::uint8_t*>(std::memchr(m_position, 0, remaining()));
        if (terminator == nullptr || terminator == m_position)
            return false;
        m_position = terminator + 1;
        return true;
    }

    // The framework's compressed int: a byte holding the sign and the number of little-endian
    // bytes (0..4) that follow.
    bool compressedInt(std::int64_t& value)
    {
        if (remaining() < 1)
            return false;
        const std::uint8_t head = *m_position++;
        const int bytes = head & 0x7f;
        if (bytes > 4 || remaining() < static_cast<std::size_t>(bytes))
            return false;
        std::uint32_t magnitude = 0;
        for (int i = 0; i < bytes; ++i)
            magnitude |= static_cast<std::uint32_t>(m_position[i]) << (8 * i);
        m_position += bytes;
        // The reader converts to int before negating.
        const auto asInt = static_cast<std::int64_t>(static_cast<std::int32_t>(magnitude));
        value = (head & 0x80) != 0 ? -asInt : asInt;
        return true;
    }

    // Every counted item takes at least one byte, so a count beyond the bytes left is a lie.
    bool count(int& value, int cap)
    {
        std::int64_t raw = 0;
        if (!compressedInt(raw) || raw < 0 || raw > cap || static_cast<std::uint64_t>(raw) > remaining())
            return false;
        value = static_cast<int>(raw);
        return true;
    }

    bool skip(std::size_t bytes)
    {
        if (bytes > remaining())
            return false;
        m_position += bytes;
        return true;
    }

    // No state of ours holds a non-finite number, and the framework's text form of one is
    // undefined behaviour.
    bool finiteDouble()
    {
        if (remaining() < 8)
            return false;
        double value = 0.0;
        std::memcpy(&value, m_position, sizeof value);
        m_position += 8;
        return std::isfinite(value);
    }

    bool var(int depth)
    {
        if (depth > k_maxDepth)
            return false;
        std::int64_t length = 0;
        if (!compressedInt(length) || length < 0 || static_cast<std::uint64_t>(length) > remaining())
            return false;
        if (length == 0)
            return true; // a void var
        const std::uint8_t* const end = m_position + length;
        const std::uint8_t marker = *m_position++;
        switch (marker)
        {
            case k_markerInt: return length == 5 && skip(4);
            case k_markerInt64: return length == 9 && skip(8);
            case k_markerDouble: return length == 9 && finiteDouble();
            case k_markerBoolTrue:
            case k_markerBoolFalse:
            case k_markerUndefined: return length == 1;
            case k_markerString:
            case k_markerBinary: return skip(static_cast<std::size_t>(length - 1));
            case k_markerArray:
            {
                // The elements must fill exactly the length the array declared.
                const std::uint8_t* const outerEnd = m_end;
                m_end = end;
                int elements = 0;
                bool ok = count(elements, k_maxArrayElements);
                for (int i = 0; ok && i < elements; ++i)
                    ok = var(depth + 1);
                ok = ok && m_position == end;
                m_end = outerEnd;
                return ok;
            }
            default: return false;
        }
    }

    const std::uint8_t* m_position;
    const std::uint8_t* m_end;
};
} // namespace

bool isWellFormed(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return false;
    Walker walker(static_cast<const std::uint8_t*>(data), size);
    return walker.tree(0);
}
} // namespace ValueTreeBinaryCheck
