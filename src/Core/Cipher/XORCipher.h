#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace Verod::Core::Cipher
{
// A repeating-key XOR. The key byte for a buffer byte follows from its stream position alone,
// so a stream that deciphers with it can seek anywhere. Deciphering and enciphering are the
// same operation.
class XORCipher
{
public:
    XORCipher(const void* key, int size);

    // Deciphers (equally: enciphers) `length` bytes in place; `offset` is the stream position
    // of the first byte. Returns the byte count handled.
    int decrypt(void* buffer, std::size_t length, std::int64_t offset) const;

private:
    juce::MemoryBlock m_key;
};
} // namespace Verod::Core::Cipher
