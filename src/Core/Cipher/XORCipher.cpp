#include "Core/Cipher/XORCipher.h"

namespace Verod::Core::Cipher
{
XORCipher::XORCipher(const void* key, int size)
    : m_key(key, static_cast<std::size_t>(size))
{
    jassert(size > 0);
}

int XORCipher::decrypt(void* buffer, std::size_t length, std::int64_t offset) const
{
    // The count is the low 32 bits of the length: the stream never hands over more than an int.
    const auto count = static_cast<int>(static_cast<std::uint32_t>(length));
    if (count <= 0)
        return count;

    auto* bytes = static_cast<std::uint8_t*>(buffer);
    const auto* key = static_cast<const std::uint8_t*>(m_key.getData());
    const auto keySize = static_cast<std::uint64_t>(m_key.getSize());
    const auto start = static_cast<std::uint64_t>(offset);

    for (int i = 0; i < count; ++i)
        bytes[i] ^= key[(start + static_cast<std::uint64_t>(i)) % keySize];

    return count;
}
} // namespace Verod::Core::Cipher
