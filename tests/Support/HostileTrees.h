#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Bytes in the framework's binary ValueTree format that declare far more than they hold. They are
// built field by field, because the framework's writer can't produce a lie.
namespace HostileTrees
{
using Bytes = std::vector<std::uint8_t>;

inline void appendString(Bytes& bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
}

// The framework's compressed int: sign and byte count, then the little-endian magnitude.
inline void appendCompressedInt(Bytes& bytes, std::int64_t value)
{
    auto magnitude = static_cast<std::uint32_t>(value < 0 ? -value : value);
    Bytes digits;
    for (; magnitude != 0; magnitude >>= 8)
        digits.push_back(static_cast<std::uint8_t>(magnitude & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(digits.size() | (value < 0 ? 0x80u : 0u)));
    bytes.insert(bytes.end(), digits.begin(), digits.end());
}

// A tree of the given type whose one property is an array declaring `elements` and holding none
// (with "verod_state" and "processor_order", the 39-byte preset that exhausted memory).
inline Bytes arrayDeclaring(const std::string& type, const std::string& property, std::int64_t elements)
{
    Bytes bytes;
    appendString(bytes, type);
    appendCompressedInt(bytes, 1);
    appendString(bytes, property);
    Bytes array { 7 }; // the array marker
    appendCompressedInt(array, elements);
    appendCompressedInt(bytes, static_cast<std::int64_t>(array.size()));
    bytes.insert(bytes.end(), array.begin(), array.end());
    appendCompressedInt(bytes, 0);
    return bytes;
}

// A tree of the given type that declares `children` children and holds one.
inline Bytes childrenDeclaring(const std::string& type, std::int64_t children)
{
    Bytes bytes;
    appendString(bytes, type);
    appendCompressedInt(bytes, 0);
    appendCompressedInt(bytes, children);
    appendString(bytes, "PARAM");
    appendCompressedInt(bytes, 0);
    appendCompressedInt(bytes, 0);
    return bytes;
}
} // namespace HostileTrees
