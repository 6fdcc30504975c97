/*
 * Checks how a mark left in a framebuffer tells whether the buffer bound now still holds the frame
 * drawn last. A frame binds its buffer, asks holdsLastFrame(), draws and then stamps. Neither call
 * names a buffer, so both work on whatever is bound, and pairs of offscreen framebuffers play the
 * buffers a driver hands out. The stamp object also counts misses in a row and stops asking once
 * they reach its limit.
 */
#include "UI/Rendering/BackBufferStamp.h"

#include "TestGLContext.h"

#include <gtest/gtest.h>

#include <functional>

namespace Verod::UI::Rendering
{
namespace
{

using Testing::OffscreenFramebuffer;
using Testing::pixelAt;

constexpr int k_width = 64;
constexpr int k_height = 48;
// Alpha is the top byte and the colour the lower three, as the masks further down read it. Here
// alpha is 0xff.
constexpr std::uint32_t k_picture = 0xff83c6b9;

class BackBufferStampTest : public Testing::GLTest
{
};

// What happens to the buffers between one frame's stamp and the next frame's question, as the
// drivers a frame may meet do it.
struct BetweenFrames
{
    const char* label;
    // Has to leave bound the buffer that the next frame would meet, because the question that
    // follows is put to it. The stamp is passed in for the cases that stamp again or forget.
    std::function<void(BackBufferStamp&, const OffscreenFramebuffer& drawn, const OffscreenFramebuffer& other)> happen;
    bool holdsLastFrame;
};

TEST_F(BackBufferStampTest, TheBufferDrawnLastIsTheOnlyOneThatHoldsTheLastFrame)
{
    const BetweenFrames cases[] = {
        { "the same buffer comes back untouched", [](auto&, auto& drawn, auto&) { drawn.bind(); }, true },
        { "the same buffer, drawn over away from the corner",
          [](auto&, auto& drawn, auto&)
          {
              drawn.bind();
              glEnable(GL_SCISSOR_TEST);
              // Limits the clear to x and y from 8 to 27, so the stamped pixels in the corner
              // survive. The scissor test is switched off afterwards, or it would clip later
              // clears as well.
              glScissor(8, 8, 20, 20);
              glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
              glClear(GL_COLOR_BUFFER_BIT);
              glDisable(GL_SCISSOR_TEST);
          },
          true },
        { "a new buffer, cleared", [](auto&, auto&, auto& other) { other.clear(0x00000000); }, false },
        { "a new buffer, opaque", [](auto&, auto&, auto& other) { other.clear(0xffffffff); }, false },
        // Two buffers taking turns: the one that comes back holds the frame before the last.
        { "the buffer of the frame before",
          [](auto& stamp, auto& drawn, auto& other)
          {
              other.clear(k_picture);
              // The first buffer still carries the earlier stamp, so it is told apart only if two
              // stamps in a row differ.
              stamp.stamp(k_width, k_height);
              drawn.bind();
          },
          false },
        { "the same buffer after the frame was drawn by other means",
          [](auto& stamp, auto& drawn, auto&)
          {
              // The pixels keep their stamp, so the answer turns to no only because the object no
              // longer accepts it.
              stamp.forget();
              drawn.bind();
          },
          false },
    };
    for (const auto& between : cases)
    {
        SCOPED_TRACE(between.label);
        // New buffers and a new stamp for each case, so that no mark or miss count carries over.
        const OffscreenFramebuffer drawn(k_width, k_height), other(k_width, k_height);
        BackBufferStamp stamp;
        drawn.clear(k_picture);
        EXPECT_FALSE(stamp.holdsLastFrame(k_width, k_height)) << "nothing was stamped yet";
        stamp.stamp(k_width, k_height);
        between.happen(stamp, drawn, other);
        EXPECT_EQ(stamp.holdsLastFrame(k_width, k_height), between.holdsLastFrame);
    }
}

TEST_F(BackBufferStampTest, AFrameOfAnotherSizeIsDrawnWhole)
{
    const OffscreenFramebuffer drawn(k_width, k_height);
    BackBufferStamp stamp;
    drawn.clear(k_picture);
    stamp.stamp(k_width, k_height);
    EXPECT_FALSE(stamp.holdsLastFrame(k_width + 1, k_height));
    EXPECT_FALSE(stamp.holdsLastFrame(k_width, k_height - 1));
    // Asked last on purpose: the two refusals for another size must not have discarded the stamp.
    EXPECT_TRUE(stamp.holdsLastFrame(k_width, k_height));
}

TEST_F(BackBufferStampTest, TheStampChangesOnlyTheCornersAlphaAndLeavesTheStateAsDocumented)
{
    const OffscreenFramebuffer drawn(k_width, k_height);
    BackBufferStamp stamp;
    drawn.clear(k_picture);
    stamp.stamp(k_width, k_height);

    const auto pixels = drawn.readPixels();
    for (int y = 0; y < k_height; ++y)
        for (int x = 0; x < k_width; ++x)
        {
            const auto pixel = pixelAt(pixels, k_width, x, y);
            // An ASSERT, so that the first wrong pixel ends the test instead of reporting
            // thousands. Colour is compared everywhere, the corner included.
            ASSERT_EQ(pixel & 0x00ffffffu, k_picture & 0x00ffffffu) << "at " << x << ", " << y;
            // The stamp may change the alpha of the first two pixels of row 0 and nothing else.
            const bool corner = y == 0 && x < 2;
            if (! corner)
            {
                ASSERT_EQ(pixel >> 24, k_picture >> 24) << "at " << x << ", " << y;
            }
        }
    // A scissor test left on would clip what is drawn next, and a closed channel would be missing
    // from it.
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    GLboolean mask[4] {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
}

// Frames after frames on a driver that hands back the other of two buffers: the stamp stops
// reading once it has seen enough of them, and then says no even to the buffer drawn last.
TEST_F(BackBufferStampTest, ADriverThatNeverKeepsTheBufferIsNoLongerAsked)
{
    const OffscreenFramebuffer first(k_width, k_height), second(k_width, k_height);
    const OffscreenFramebuffer* buffers[] = { &first, &second };
    BackBufferStamp stamp;
    // Frame 0 has no stamp to compare with and does not count as a miss. Frames 1 up to the limit
    // each meet the other buffer, so the stamp gives up exactly in the last round.
    for (int frame = 0; frame <= BackBufferStamp::MISSES_BEFORE_GIVING_UP; ++frame)
    {
        buffers[frame % 2]->bind();
        EXPECT_FALSE(stamp.holdsLastFrame(k_width, k_height)) << "frame " << frame;
        EXPECT_EQ(stamp.hasGivenUp(), frame == BackBufferStamp::MISSES_BEFORE_GIVING_UP) << "frame " << frame;
        buffers[frame % 2]->clear(k_picture);
        stamp.stamp(k_width, k_height);
    }
    EXPECT_FALSE(stamp.holdsLastFrame(k_width, k_height));

    // One buffer found kept in between starts the count again.
    constexpr int keptFrame = BackBufferStamp::MISSES_BEFORE_GIVING_UP / 2;
    BackBufferStamp lucky;
    std::size_t last = 0;
    // With a limit of 8, for example, the kept frame is 4: frames 1 to 3 miss, 4 hits and 5 to 11
    // miss. That makes ten misses but only seven in a row, one short of giving up.
    for (int frame = 0; frame < keptFrame + BackBufferStamp::MISSES_BEFORE_GIVING_UP; ++frame)
    {
        // Takes the other buffer each time, except in the kept frame, which gets the last one
        // again.
        const std::size_t current = frame == keptFrame ? last : 1 - last;
        buffers[current]->bind();
        EXPECT_EQ(lucky.holdsLastFrame(k_width, k_height), frame == keptFrame) << "frame " << frame;
        buffers[current]->clear(k_picture);
        lucky.stamp(k_width, k_height);
        last = current;
    }
    EXPECT_FALSE(lucky.hasGivenUp());
}

} // namespace
} // namespace Verod::UI::Rendering
