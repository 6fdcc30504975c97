/*
 * Enciphers known bytes with a three-byte key and checks that the key byte is chosen by stream
 * offset modulo key length, not by place in the buffer. That lets a stream be deciphered in pieces
 * from any position. Applying the cipher twice at the same offset restores the input.
 */
#include "Core/Cipher/XORCipher.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace
{
using Verod::Core::Cipher::XORCipher;

constexpr std::array<std::uint8_t, 3> k_key{0x11, 0x22, 0x33};

TEST(XORCipher, KeyByteFollowsTheStreamPosition)
{
    const XORCipher cipher(k_key.data(), static_cast<int>(k_key.size()));
    struct Case
    {
        const char* label;
        std::int64_t offset;
        std::vector<std::uint8_t> expected; // zeros enciphered = the key bytes used
    };
    const std::vector<Case> cases{
        {"from 0", 0, {0x11, 0x22, 0x33, 0x11}},
        {"from 2", 2, {0x33, 0x11, 0x22, 0x33}},
        {"past 32 bits", (std::int64_t{1} << 32) + 1, {0x33, 0x11, 0x22, 0x33}}, // (2^32 + 1) mod 3 == 2
    };
    // The return value is the number of bytes processed, and the buffer is changed in place.
    for (const auto& c : cases)
    {
        std::vector<std::uint8_t> bytes(c.expected.size(), 0);
        EXPECT_EQ(cipher.decrypt(bytes.data(), bytes.size(), c.offset), static_cast<int>(bytes.size())) << c.label;
        EXPECT_EQ(bytes, c.expected) << c.label;
    }
}

TEST(XORCipher, IsItsOwnInverseAndLeavesEmptyBuffersAlone)
{
    const XORCipher cipher(k_key.data(), static_cast<int>(k_key.size()));
    const std::vector<std::uint8_t> original{1, 2, 3, 4, 5, 250, 251};
    auto bytes = original;
    // Offset 7 starts at key byte 1, so the first byte 1 becomes 0x23. The second call must use
    // the same offset to undo it.
    cipher.decrypt(bytes.data(), bytes.size(), 7);
    EXPECT_NE(bytes, original);
    cipher.decrypt(bytes.data(), bytes.size(), 7);
    EXPECT_EQ(bytes, original);

    EXPECT_EQ(cipher.decrypt(bytes.data(), 0, 0), 0);
    EXPECT_EQ(bytes, original);
}
} // namespace
