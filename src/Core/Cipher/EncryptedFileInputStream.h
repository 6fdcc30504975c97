#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Verod::Core::Cipher
{
// A file stream that skips a preamble and deciphers everything after it while it is read.
// Every position it reports or accepts is a logical one: 0 is the first byte after the
// preamble. The zip reader reads through it and may seek freely, since the cipher needs only
// the position. Not synchronised: one thread at a time.
template <typename Cipher>
class EncryptedFileInputStream : public juce::FileInputStream
{
public:
    // Only the preamble's size is used here; tryMakeInputStream compares its bytes.
    EncryptedFileInputStream(const juce::File& fileToRead, const juce::MemoryBlock& preamble, Cipher cipher)
        : juce::FileInputStream(fileToRead)
        , m_preambleSize(static_cast<std::int64_t>(preamble.getSize()))
        , m_cipher(std::move(cipher))
    {
        if (m_preambleSize > 0)
        {
            std::vector<char> scratch(static_cast<std::size_t>(m_preambleSize));
            juce::FileInputStream::read(scratch.data(), static_cast<int>(m_preambleSize));
        }
    }

    ~EncryptedFileInputStream() override = default;

    // A stream on the file when it starts with the preamble, else null (also for a missing or
    // short file).
    static std::unique_ptr<EncryptedFileInputStream> tryMakeInputStream(const juce::File& fileToRead,
                                                                        const juce::MemoryBlock& preamble,
                                                                        Cipher cipher)
    {
        const auto size = static_cast<int>(preamble.getSize());
        {
            std::vector<char> leading(static_cast<std::size_t>(size));
            juce::FileInputStream probe(fileToRead);
            if (probe.read(leading.data(), size) < size)
                return nullptr;
            if (std::memcmp(leading.data(), preamble.getData(), static_cast<std::size_t>(size)) != 0)
                return nullptr;
        }
        return std::make_unique<EncryptedFileInputStream>(fileToRead, preamble, std::move(cipher));
    }

    juce::int64 getTotalLength() override
    {
        return juce::jmax<juce::int64>(0, juce::FileInputStream::getTotalLength() - m_preambleSize);
    }

    bool isExhausted() override { return getPosition() >= getTotalLength(); }

    int read(void* destination, int maxBytesToRead) override
    {
        const auto start = getPosition();
        const auto got = juce::FileInputStream::read(destination, maxBytesToRead);
        if (got > 0)
            m_cipher.decrypt(destination, static_cast<std::size_t>(got), start);
        return got;
    }

    juce::int64 getPosition() override
    {
        return juce::jmax<juce::int64>(0, juce::FileInputStream::getPosition() - m_preambleSize);
    }

    // A negative position is taken as 0 so that a seek can never land inside the preamble.
    bool setPosition(juce::int64 newPosition) override
    {
        return juce::FileInputStream::setPosition(juce::jmax<juce::int64>(0, newPosition) + m_preambleSize);
    }

private:
    std::int64_t m_preambleSize;
    Cipher m_cipher;
};
} // namespace Verod::Core::Cipher
