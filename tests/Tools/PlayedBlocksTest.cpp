// A client that missed its cycle leaves its last block at its ports, and the playback takes it
// again; the recorder counts such periods, and the blocks a late client's catching up replaces
// before they were played, from the cycles in which the blocks reach it.
#include "jack-check/PlayedBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

constexpr std::uint32_t k_period = 64;
constexpr float k_soundingLevel = 0.001f;

enum class Kind
{
    Sine,
    Quiet, // a sine below the sounding level
    Silence,
    Constant,
    Short, // half a period of sine, as after a change of period
    Again, // the block before it, read once more
};

struct Block
{
    Kind kind;
    std::uint32_t cycle; // the server's cycle the block arrived in, in periods
};

struct Played
{
    int repeated;
    int lost;
};

Played play(const std::vector<Block>& blocks, std::uint32_t firstFrame = 0)
{
    PlayedBlocks played(k_soundingLevel);
    std::size_t frameOfSignal = 0;
    std::vector<float> left;
    std::vector<float> right;
    for (const auto& block : blocks)
    {
        if (block.kind == Kind::Again)
        {
            const float* channels[] = { left.data(), right.data() };
            played.add(channels, 2, left.size(), firstFrame + block.cycle * k_period);
            continue;
        }
        const std::size_t frames = block.kind == Kind::Short ? k_period / 2 : k_period;
        left.assign(frames, 0.0f);
        right.assign(frames, 0.0f);
        for (std::size_t frame = 0; frame < frames; ++frame, ++frameOfSignal)
        {
            const double phase = 2.0 * 3.141592653589793 * 441.0 * static_cast<double>(frameOfSignal) / 48000.0;
            const float amplitude = block.kind == Kind::Quiet ? 0.0005f : 0.5f;
            if (block.kind == Kind::Sine || block.kind == Kind::Quiet || block.kind == Kind::Short)
            {
                left[frame] = amplitude * static_cast<float>(std::sin(phase));
                right[frame] = amplitude * static_cast<float>(std::cos(phase));
            }
            else if (block.kind == Kind::Constant)
                left[frame] = right[frame] = 0.25f;
        }
        const float* channels[] = { left.data(), right.data() };
        played.add(channels, 2, frames, firstFrame + block.cycle * k_period);
    }
    return { played.repeated(), played.lost() };
}

TEST(PlayedBlocks, CountsThePeriodsPlayedTwiceAndTheBlocksNeverPlayed)
{
    struct Case
    {
        const char* label;
        std::vector<Block> blocks;
        Played expected;
    };
    const auto sine = [](std::uint32_t cycle) { return Block { Kind::Sine, cycle }; };
    const Case cases[] = {
        { "a block in every cycle", { sine(0), sine(1), sine(2), sine(3) }, { 0, 0 } },
        { "a cycle without a block", { sine(0), sine(1), sine(3), sine(4) }, { 1, 0 } },
        { "two cycles without a block", { sine(0), sine(1), sine(4) }, { 2, 0 } },
        { "a late block and the next one in the same cycle", { sine(0), sine(1), sine(3), sine(3), sine(4) }, { 1, 1 } },
        { "silence across a missed cycle", { { Kind::Silence, 0 }, { Kind::Silence, 2 }, { Kind::Silence, 2 } }, { 0, 0 } },
        { "a constant value across a missed cycle", { { Kind::Constant, 0 }, { Kind::Constant, 2 }, { Kind::Constant, 2 } }, { 0, 0 } },
        { "a block below the sounding level", { { Kind::Quiet, 0 }, { Kind::Quiet, 2 }, { Kind::Quiet, 2 } }, { 0, 0 } },
        { "a change of period", { sine(0), { Kind::Short, 3 } }, { 0, 0 } },
        { "a block read three times in its cycle", { sine(0), sine(1), { Kind::Again, 1 }, { Kind::Again, 1 }, sine(2) }, { 0, 0 } },
        { "a block read twice, then a late block in the same cycle",
          { sine(0), sine(1), { Kind::Again, 1 }, sine(1), sine(2) }, { 0, 1 } },
    };
    for (const auto& test : cases)
    {
        const auto played = play(test.blocks);
        EXPECT_EQ(played.repeated, test.expected.repeated) << test.label;
        EXPECT_EQ(played.lost, test.expected.lost) << test.label;
    }
}

TEST(PlayedBlocks, CountsAcrossTheServersFrameCounterWrapping)
{
    const auto played = play({ { Kind::Sine, 0 }, { Kind::Sine, 1 }, { Kind::Sine, 3 } }, 0u - k_period);
    EXPECT_EQ(played.repeated, 1);
    EXPECT_EQ(played.lost, 0);
}

} // namespace
