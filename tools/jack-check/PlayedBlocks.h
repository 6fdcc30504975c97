#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// What the server's playback makes of a client's blocks, told by a reader connected after the
// client: the reader runs once the client has finished a block, in the cycle it finished in. At
// the start of each cycle the playback takes what the client's ports hold, the last block the
// client finished, so
//  - a cycle in which no block was finished plays the block before it again (a client that
//    missed its cycle leaves its last block at its ports), and
//  - a block finished in the same cycle as the one before it (a late client catching up) replaces
//    that one before any cycle started: it is never played.
// Only the cycles the blocks arrive in show a repeat or a loss. A reader may run more than once
// in one cycle (three times in one cycle at 64 frames, seen), reading the same block again: a
// block read in the same cycle as the one before it and equal to it in every sample is that
// block read again, not one that replaced it. Repeats and losses count only where the block
// played again or lost sounds and moves (a sample at the sounding level on some channel, two
// different samples on some channel): silence or a constant value repeated or lost changes
// nothing one hears. A block of another length than the one before it (the server's period
// changed) starts the count afresh.
class PlayedBlocks
{
public:
    explicit PlayedBlocks(float soundingLevel) : m_soundingLevel(soundingLevel) {}

    // One block, `frames` samples on each of `channelCount` channels, read in the server's cycle
    // that started at frame `cycle`. Never allocates: called from a process callback.
    void add(const float* const* channels, std::size_t channelCount, std::size_t frames, std::uint32_t cycle)
    {
        const std::uint64_t fingerprint = fingerprintOf(channels, channelCount, frames);
        if (frames > 0 && frames == m_previousFrames)
        {
            if (cycle == m_previousCycle && fingerprint == m_previousFingerprint)
                return;
            // Frame counters wrap; the difference of two does not.
            const std::uint32_t periods = (cycle - m_previousCycle) / static_cast<std::uint32_t>(frames);
            if (m_previousAudible && periods > 1)
                m_repeated += static_cast<int>(periods - 1);
            if (m_previousAudible && periods == 0)
                ++m_lost;
        }
        m_previousFrames = frames;
        m_previousCycle = cycle;
        m_previousFingerprint = fingerprint;
        m_previousAudible = soundsAndMoves(channels, channelCount, frames);
    }

    // Periods in which the playback took a block it had played already.
    int repeated() const { return m_repeated; }
    // Blocks the playback never took.
    int lost() const { return m_lost; }

private:
    // FNV-1a over the samples' bits, a word at a time: two blocks that differ in a sample differ
    // here too, but for a chance far below any count this makes.
    static std::uint64_t fingerprintOf(const float* const* channels, std::size_t channelCount, std::size_t frames)
    {
        std::uint64_t hash = 14695981039346656037ull;
        for (std::size_t channel = 0; channel < channelCount; ++channel)
            for (std::size_t frame = 0; frame < frames; ++frame)
            {
                std::uint32_t bits = 0;
                std::memcpy(&bits, &channels[channel][frame], sizeof bits);
                hash = (hash ^ bits) * 1099511628211ull;
            }
        return hash;
    }

    bool soundsAndMoves(const float* const* channels, std::size_t channelCount, std::size_t frames) const
    {
        bool sounds = false;
        bool moves = false;
        for (std::size_t channel = 0; channel < channelCount; ++channel)
            for (std::size_t frame = 0; frame < frames; ++frame)
            {
                const float sample = channels[channel][frame];
                sounds = sounds || sample >= m_soundingLevel || sample <= -m_soundingLevel;
                moves = moves || sample != channels[channel][0];
            }
        return sounds && moves;
    }

    float m_soundingLevel;
    std::size_t m_previousFrames = 0;
    std::uint32_t m_previousCycle = 0;
    std::uint64_t m_previousFingerprint = 0;
    bool m_previousAudible = false;
    int m_repeated = 0;
    int m_lost = 0;
};
