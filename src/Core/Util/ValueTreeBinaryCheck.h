#pragma once

#include <cstddef>

// Walks bytes in the framework's binary ValueTree format (the one ValueTree::writeToStream
// writes) without building anything, and says whether the framework's reader may be given them.
// The reader trusts every count and length it meets: a few bytes declaring 2^31 array elements
// or children make it allocate gigabytes. This check refuses any count or length the remaining
// bytes cannot hold, empty names, truncated data, non-finite numbers, and trees nested deeper or
// wider than any state of ours, so parsing what passes allocates no more than a small multiple
// of its size.
// Pure function: any thread, no allocation, bounded recursion.
namespace ValueTreeBinaryCheck
{
inline constexpr int k_maxDepth = 32;
inline constexpr int k_maxChildren = 1 << 16;
inline constexpr int k_maxProperties = 1 << 16;
inline constexpr int k_maxArrayElements = 1 << 16;

bool isWellFormed(const void* data, std::size_t size);
} // namespace ValueTreeBinaryCheck
