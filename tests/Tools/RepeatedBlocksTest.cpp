// A client that missed its cycle leaves its last block at its ports: the recorder counts the
// blocks it reads twice, and nothing else.
#include "jack-check/RepeatedBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace
{

constexpr std::size_t k_frames = 64;
constexpr float k_soundingLevel = 0.001f;

enum class Kind
{
    Sine,      // a stereo sine from the block's start frame on
    LeftAgain, // the left channel of the block at `start`, the right one a block further
    Silence,
    Constant,
    Short,     // the first half of the sine block at `start`
};

// Silence and Constant ignore start and amplitude. The default amplitude of 0.5 lies far above the
// sounding level.
struct Block
{
    Kind kind;
    std::size_t start = 0;
    float amplitude = 0.5f;
};

// The phase follows from the absolute frame, so blocks starting at 0 and 64 join without a jump,
// and equal starts give equal samples. A cycle lasts 48000 / 441, about 108.8 frames, so
// neighbouring 64-frame blocks differ.
float sine(std::size_t frame, float amplitude, double phase)
{
    return amplitude * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 441.0 * static_cast<double>(frame) / 48000.0 + phase));
}

// Each call has a counter of its own, so no case sees the last block of the case before.
int repeatsIn(const std::vector<Block>& blocks)
{
    RepeatedBlocks counter(2, k_frames, k_soundingLevel);
    for (const auto& block : blocks)
    {
        std::vector<float> left(k_frames, 0.0f);
        std::vector<float> right(k_frames, 0.0f);
        for (std::size_t frame = 0; frame < k_frames; ++frame)
        {
            const auto at = block.start + frame;
            switch (block.kind)
            {
            case Kind::Sine:
            case Kind::Short:
                left[frame] = sine(at, block.amplitude, 0.0);
                right[frame] = sine(at, block.amplitude, 1.0);
                break;
            case Kind::LeftAgain:
                left[frame] = sine(at, block.amplitude, 0.0);
                // With start 0 this is the right channel of the sine block at 64: after that
                // block's predecessor only the left channel matches.
                right[frame] = sine(at + k_frames, block.amplitude, 1.0);
                break;
            case Kind::Silence:
                break;
            case Kind::Constant:
                // Well above the sounding level of 0.001, so loudness alone cannot be what keeps a
                // constant from counting.
                left[frame] = right[frame] = 0.25f;
                break;
            }
        }
        const float* channels[] = { left.data(), right.data() };
        // A short block holds the same samples as the sine block at its start, but only 32 of the
        // 64 frames are handed over, so the two differ in length alone.
        counter.add(channels, block.kind == Kind::Short ? k_frames / 2 : k_frames);
    }
    return counter.repeated();
}

TEST(RepeatedBlocks, CountsTheBlocksReadTwiceWhileTheyPlay)
{
    struct Case
    {
        const char* label;
        std::vector<Block> blocks;
        int repeated;
    };
    const Block silence { Kind::Silence };
    const Block constant { Kind::Constant };
    // Each reading after the first counts: starts 0, 64, 64, 64 give 2. The quiet repeat has
    // amplitude 0.0005, half the sounding level, and gives 0.
    const Case cases[] = {
        { "a sine played through", { { Kind::Sine, 0 }, { Kind::Sine, 64 }, { Kind::Sine, 128 }, { Kind::Sine, 192 } }, 0 },
        { "one block played twice", { { Kind::Sine, 0 }, { Kind::Sine, 64 }, { Kind::Sine, 64 }, { Kind::Sine, 128 } }, 1 },
        { "one block played three times", { { Kind::Sine, 0 }, { Kind::Sine, 64 }, { Kind::Sine, 64 }, { Kind::Sine, 64 } }, 2 },
        { "two repeats apart", { { Kind::Sine, 0 }, { Kind::Sine, 0 }, { Kind::Sine, 64 }, { Kind::Sine, 128 }, { Kind::Sine, 128 } }, 2 },
        { "only the left channel the same", { { Kind::Sine, 0 }, { Kind::LeftAgain, 0 } }, 0 },
        { "digital silence", { silence, silence, silence }, 0 },
        { "a constant value", { constant, constant, constant }, 0 },
        { "a repeat below the sounding level", { { Kind::Sine, 0, 0.0005f }, { Kind::Sine, 0, 0.0005f } }, 0 },
        { "a shorter block after a period change", { { Kind::Sine, 0 }, { Kind::Short, 0 } }, 0 },
    };
    for (const auto& test : cases)
        EXPECT_EQ(repeatsIn(test.blocks), test.repeated) << test.label;
}

} // namespace
