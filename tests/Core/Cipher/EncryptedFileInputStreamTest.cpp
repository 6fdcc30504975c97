/*
 * Writes small files to a temporary path, opens them through the stream's factory and checks what
 * comes back. A file that starts with the preamble yields a stream over the bytes after it,
 * deciphered with a repeating key. Any other file tried here yields null. Because XOR with zero
 * gives the key byte itself, the tests can use zeros on one side to see exactly which key byte was
 * applied at each position.
 */
#include "Core/Cipher/EncryptedFileInputStream.h"
#include "Core/Cipher/XORCipher.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace
{
using Verod::Core::Cipher::XORCipher;
using Stream = Verod::Core::Cipher::EncryptedFileInputStream<XORCipher>;

// The preamble is 8 bytes and the key 6, so counting key positions from the start of the file
// would begin at key byte 2. The expected values therefore show that position 0 is the first byte
// after the preamble.
constexpr std::array<std::uint8_t, 8> k_preamble{0xf6, 0xeb, 0x92, 0x64, 0xed, 0xae, 0xed, 0xde};
constexpr std::array<std::uint8_t, 6> k_key{0x3e, 0x77, 0xc2, 0x5a, 0x18, 0xd4};

class EncryptedFileInputStreamTest : public ::testing::Test
{
protected:
    // Each test writes to its own temporary file, which is removed here even when an assertion has
    // ended the test early.
    void TearDown() override { m_file.deleteFile(); }

    // The preamble and then `numZeros` enciphered zero bytes: the stream delivers key bytes.
    juce::File writeEnciphered(int numZeros)
    {
        juce::MemoryBlock bytes(k_preamble.data(), k_preamble.size());
        for (int position = 0; position < numZeros; ++position)
        {
            // The key repeats every 6 bytes: position 7 takes key byte 1.
            const auto keyByte = k_key[static_cast<std::size_t>(position) % k_key.size()];
            bytes.append(&keyByte, 1);
        }
        return writeBytes(bytes);
    }

    juce::File writeBytes(const juce::MemoryBlock& bytes)
    {
        m_file.replaceWithData(bytes.getData(), bytes.getSize());
        return m_file;
    }

    std::unique_ptr<Stream> open(const juce::File& file)
    {
        return Stream::tryMakeInputStream(file, preamble(), XORCipher(k_key.data(), static_cast<int>(k_key.size())));
    }

    static juce::MemoryBlock preamble() { return {k_preamble.data(), k_preamble.size()}; }

    static std::vector<std::uint8_t> readBytes(Stream& stream, int count)
    {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
        // Shrinks the result to the count that read returned, so a short read shows up as a
        // shorter vector in the comparisons.
        bytes.resize(static_cast<std::size_t>(stream.read(bytes.data(), count)));
        return bytes;
    }

    juce::File m_file = juce::File::createTempFile(".sbe");
};

TEST_F(EncryptedFileInputStreamTest, DeciphersByLogicalPosition)
{
    auto stream = open(writeEnciphered(13));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->getTotalLength(), 13);
    EXPECT_EQ(stream->getPosition(), 0);

    // Enciphered key bytes read back as zeros; the key bytes themselves show which were used.
    EXPECT_EQ(readBytes(*stream, 8), std::vector<std::uint8_t>(8, 0));

    // The cases share one stream and run in order. Each seeks first, so none depends on where the
    // previous read stopped, but the last must reach the end for the exhausted check after the
    // loop.
    struct Case
    {
        const char* label;
        juce::int64 position;
        int count;
        std::vector<std::uint8_t> expected;
    };
    // With 13 bytes in the stream, reading 5 from position 11 delivers only the 2 that are left.
    const std::vector<Case> cases{
        {"3 bytes at 10", 10, 3, {0, 0, 0}},
        {"back to 0", 0, 2, {0, 0}},
        {"negative seeks to 0", -5, 1, {0}},
        {"short read at the end", 11, 5, {0, 0}},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(stream->setPosition(c.position)) << c.label;
        EXPECT_EQ(readBytes(*stream, c.count), c.expected) << c.label;
    }
    EXPECT_TRUE(stream->isExhausted());
}

TEST_F(EncryptedFileInputStreamTest, UsesTheKeyBytesOfEachPosition)
{
    // Plain zeros after the preamble read back as the key bytes used at each position.
    juce::MemoryBlock bytes(k_preamble.data(), k_preamble.size());
    bytes.append(std::vector<char>(16, 0).data(), 16);
    auto stream = open(writeBytes(bytes));
    ASSERT_NE(stream, nullptr);

    // Eight bytes run past the 6-byte key, so the last two are key bytes 0 and 1 again.
    EXPECT_EQ(readBytes(*stream, 8), (std::vector<std::uint8_t>{0x3e, 0x77, 0xc2, 0x5a, 0x18, 0xd4, 0x3e, 0x77}));
    stream->setPosition(10);
    EXPECT_EQ(readBytes(*stream, 3), (std::vector<std::uint8_t>{0x18, 0xd4, 0x3e})); // key bytes 4, 5, 0
    stream->setPosition(13);
    EXPECT_EQ(readBytes(*stream, 1), (std::vector<std::uint8_t>{0x77})); // key byte 1
}

// A file holding nothing but the preamble is accepted: it opens as a stream of length 0 rather
// than being refused with null.
TEST_F(EncryptedFileInputStreamTest, PreambleAloneIsAnEmptyStream)
{
    auto stream = open(writeEnciphered(0));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->getTotalLength(), 0);
    EXPECT_TRUE(stream->isExhausted());
    EXPECT_TRUE(readBytes(*stream, 4).empty());
}

TEST_F(EncryptedFileInputStreamTest, OnlyFilesStartingWithThePreambleAreEnciphered)
{
    struct Case
    {
        const char* label;
        std::vector<std::uint8_t> bytes;
    };
    // The seven-byte case matches the preamble as far as it goes, and the last case differs from
    // it only in its eighth byte, so both length and every byte have to match.
    const std::vector<Case> cases{
        {"plain zip archive", {0x50, 0x4b, 0x03, 0x04, 0, 0, 0, 0, 0, 0}},
        {"shorter than the preamble", {0xf6, 0xeb, 0x92, 0x64, 0xed, 0xae, 0xed}},
        {"empty", {}},
        {"preamble with its last byte changed", {0xf6, 0xeb, 0x92, 0x64, 0xed, 0xae, 0xed, 0xdf, 0}},
    };
    for (const auto& c : cases)
    {
        writeBytes(juce::MemoryBlock(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(open(m_file), nullptr) << c.label;
    }
    EXPECT_EQ(open(m_file.getSiblingFile("missing-" + m_file.getFileName())), nullptr) << "missing file";
}
} // namespace
