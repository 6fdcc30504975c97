#pragma once

#include <algorithm>
#include <vector>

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
} // namespace InterleavedLines
