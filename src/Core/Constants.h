#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Shared constants with internal linkage: every source file that includes this header has
// its own copies.
namespace Verod::Core::Constants
{

static const std::string k_sampleBankFileExtension = ".sbe";

// Marker at the start of an enciphered bank file, in file order.
constexpr std::array<std::uint8_t, 8> k_cipherPreamble { 0xf6, 0xeb, 0x92, 0x64, 0xed, 0xae, 0xed, 0xde };

// Key of the bank files' XOR layer.
constexpr std::array<std::uint8_t, 6> k_cipherKey { 0x3e, 0x77, 0xc2, 0x5a, 0x18, 0xd4 };

constexpr int k_numPhraseSteps = 16;
constexpr std::size_t k_numPhrases = 5;
constexpr std::size_t k_maxMidiChannels = 16;

} // namespace Verod::Core::Constants
