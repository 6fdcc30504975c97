#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

// Counts the blocks of a recording that repeat the block before them sample for sample on every
// channel. A client that missed its cycle leaves its last finished block at its ports, and a
// reader that takes them before the client is done gets that block a second time: sound does not
// stop, so a count of digital silence does not see it. A repeat counts only while the block sounds
// and moves (a sample at the sounding level on some channel, two different samples on some
// channel): silence or a constant value repeats without anything missing. A block of another
// length than the one before it (the server's period changed) is no repeat.
class RepeatedBlocks
{
public:
    // Room for blocks of up to maxFrames frames on each of `channels` channels, made before the
    // first block; a longer block is not compared and the block after it is compared with nothing.
    RepeatedBlocks(std::size_t channels, std::size_t maxFrames, float soundingLevel)
        : m_previous(channels * maxFrames, 0.0f), m_channels(channels), m_maxFrames(maxFrames), m_soundingLevel(soundingLevel)
    {
    }

    // One block, `frames` samples on each channel. Never allocates: called from a process callback.
    void add(const float* const* channels, std::size_t frames)
    {
        if (frames == 0 || frames > m_maxFrames)
        {
            m_previousFrames = 0;
            return;
        }
        if (frames == m_previousFrames && sameAsPrevious(channels, frames) && soundsAndMoves(channels, frames))
            ++m_repeated;
        for (std::size_t channel = 0; channel < m_channels; ++channel)
            std::memcpy(&m_previous[channel * m_maxFrames], channels[channel], frames * sizeof(float));
        m_previousFrames = frames;
    }

    int repeated() const { return m_repeated; }

private:
    // Bit for bit: a repeat is the same samples, not samples that compare equal.
    bool sameAsPrevious(const float* const* channels, std::size_t frames) const
    {
        for (std::size_t channel = 0; channel < m_channels; ++channel)
            if (std::memcmp(&m_previous[channel * m_maxFrames], channels[channel], frames * sizeof(float)) != 0)
                return false;
        return true;
    }

    bool soundsAndMoves(const float* const* channels, std::size_t frames) const
    {
        bool sounds = false;
        bool moves = false;
        for (std::size_t channel = 0; channel < m_channels; ++channel)
            for (std::size_t frame = 0; frame < frames; ++frame)
            {
                const float sample = channels[channel][frame];
                sounds = sounds || sample >= m_soundingLevel || sample <= -m_soundingLevel;
                moves = moves || sample != channels[channel][0];
            }
        return sounds && moves;
    }

    std::vector<float> m_previous;
    std::size_t m_channels;
    std::size_t m_maxFrames;
    float m_soundingLevel;
    std::size_t m_previousFrames = 0;
    int m_repeated = 0;
};
