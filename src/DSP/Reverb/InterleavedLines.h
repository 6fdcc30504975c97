#pragma once

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// Helpers for delay lines stored as interleaved frames: `lines` slots per frame in a ring of
// `length` slots, written at `frame`.
namespace InterleavedLines
{
// Whether every slot written in the last `frames` frames holds zero (of either sign).
inline bool lastFramesAreZero (const std::vector<float>& buffer, int frame, int length, int lines, int frames) noexcept
{
    const int count = std::min (frames, length / lines) * lines;
    const int start = frame - count;
    auto zero = [&buffer] (int from, int to)
    {
        for (int i = from; i < to; ++i)
            if (buffer[static_cast<size_t> (i)] != 0.0f)
                return false;
        return true;
    };
    return start >= 0 ? zero (start, frame) : zero (start + length, length) && zero (0, frame);
}

// What `frames` samples of silence leave in the lines when everything they read is zero:
// zeros written, the frame moved on.
inline void writeSilentFrames (std::vector<float>& buffer, int& frame, int& framesWritten, int length, int lines,
                               int frames) noexcept
{
    if (length <= 0)
        return;
    const int lineLength = length / lines;
    const int count = std::min (frames, lineLength) * lines;
    const int first = std::min (count, length - frame);
    std::fill_n (buffer.begin() + frame, first, 0.0f);
    std::fill_n (buffer.begin(), count - first, 0.0f);
    frame = static_cast<int> ((static_cast<long long> (frame) + static_cast<long long> (frames) * lines) % length);
    framesWritten = static_cast<int> (std::min<long long> (static_cast<long long> (framesWritten) + frames, lineLength));
}
#if defined(__SSE2__)
// The eight slots `at` names, one per lane, by plain loads. Inside the whole instrument these ran
// faster than an AVX2 gather of the same slots (the halls' share of the 14-voice block fell from
// about 9 % to about 6 %), though a hall on its own runs as fast either way.
__attribute__ ((target ("avx2"))) inline __m256 loadSlots (const float* buffer, __m256i at) noexcept
{
    alignas (32) int index[8];
    _mm256_store_si256 (reinterpret_cast<__m256i*> (index), at);
    return _mm256_setr_ps (buffer[index[0]], buffer[index[1]], buffer[index[2]], buffer[index[3]], buffer[index[4]], buffer[index[5]],
                           buffer[index[6]], buffer[index[7]]);
}
#endif
} // namespace InterleavedLines
