#include "UI/Layout/VisualiserFeed.h"

#include <gtest/gtest.h>

namespace Verod::Tests
{
namespace
{
using Verod::UI::Layout::VisualiserFeed;
using Verod::UI::Rendering::RendererParameters;

constexpr std::int64_t k_ms = 1'000'000;

TEST(VisualiserFeedTest, HistoryAdvancesAtMostThirtyTimesASecond)
{
    struct Case
    {
        const char* name;
        std::int64_t frameGap;
        std::vector<bool> advances;
    };
    // The first frame always takes a volume: the last push starts at 0.
    for (const auto& c : { Case { "50 fps", 20 * k_ms, { true, false, true, false, true, false } },
                           Case { "25 fps", 40 * k_ms, { true, true, true, true } },
                           Case { "exactly the interval", 1'000'000'000 / 30, { true, false, true, false } } })
    {
        SCOPED_TRACE(c.name);
        RendererParameters parameters;
        VisualiserFeed feed;
        std::int64_t now = 5'000 * k_ms;
        for (size_t frame = 0; frame < c.advances.size(); ++frame, now += c.frameGap)
            EXPECT_EQ(feed.feed(parameters, static_cast<float>(frame), 0.3f, now), c.advances[frame]) << frame;
    }
}

TEST(VisualiserFeedTest, OpacityEveryFrameAndScalesOldestFirst)
{
    RendererParameters parameters;
    VisualiserFeed feed;
    std::int64_t now = 1'000 * k_ms;
    for (int i = 1; i <= 60; ++i, now += 40 * k_ms)
        feed.feed(parameters, static_cast<float>(i), 0.01f * static_cast<float>(i), now);
    ASSERT_EQ(parameters.scales.size(), 56u);
    EXPECT_FLOAT_EQ(parameters.alpha, 0.6f);
    // 60 volumes through a ring of 56: the oldest kept is 5, the newest 60.
    EXPECT_FLOAT_EQ(parameters.scales.front(), 5.0f);
    EXPECT_FLOAT_EQ(parameters.scales.back(), 60.0f);

    // A frame that does not advance still sets the opacity.
    feed.feed(parameters, 99.0f, 0.9f, now - 39 * k_ms);
    EXPECT_FLOAT_EQ(parameters.alpha, 0.9f);
    EXPECT_FLOAT_EQ(parameters.scales.back(), 60.0f);
}
} // namespace
} // namespace Verod::Tests

namespace Verod::Tests
{
namespace
{
TEST(VisualiserFeedTest, AsksAFrameOnlyWhenTheSpritesWouldMove)
{
    struct Case
    {
        const char* name;
        float volume;
        float opacity;
        std::int64_t after;
        bool needed;
    };
    // The history holds 0.2 in every slot, drawn at opacity 0.07, the last push at 0.
    for (const auto& c : { Case { "the same, push due", 0.2f, 0.07f, 40 * k_ms, false },
                           Case { "a new volume, push due", 0.3f, 0.07f, 40 * k_ms, true },
                           Case { "a new volume before the push is due", 0.3f, 0.07f, 20 * k_ms, false },
                           Case { "a visible opacity change", 0.2f, 0.26f, 20 * k_ms, true },
                           Case { "an opacity change below one alpha step", 0.2f, 0.0701f, 40 * k_ms, false } })
    {
        SCOPED_TRACE(c.name);
        RendererParameters parameters;
        VisualiserFeed feed;
        std::int64_t now = 1'000 * k_ms;
        for (int i = 0; i < 56; ++i, now += 40 * k_ms)
            feed.feed(parameters, 0.2f, 0.07f, now);
        const std::int64_t lastPush = now - 40 * k_ms;
        EXPECT_EQ(feed.needsFrame(c.volume, c.opacity, lastPush + c.after), c.needed);
    }
}

TEST(VisualiserFeedTest, KeepsAskingUntilEverySlotHoldsTheSteadyVolume)
{
    RendererParameters parameters;
    VisualiserFeed feed;
    std::int64_t now = 1'000 * k_ms;
    EXPECT_TRUE(feed.needsFrame(0.0f, 0.08f, now)) << "nothing drawn yet";
    feed.feed(parameters, 0.5f, 0.08f, now);
    int frames = 1, settledEarly = 0;
    for (now += 40 * k_ms; feed.needsFrame(0.2f, 0.08f, now) && frames < 200; now += 40 * k_ms, ++frames)
    {
        settledEarly += feed.isSettled(0.2f, 0.08f) ? 1 : 0;
        feed.feed(parameters, 0.2f, 0.08f, now);
    }
    // One frame for the 0.5, then 56 pushes of 0.2 to push it out of the ring.
    EXPECT_EQ(frames, 57);
    EXPECT_FLOAT_EQ(parameters.scales.front(), 0.2f);
    // Settled only once the frames stop asking, and not for another level or opacity, which the
    // next frame would draw.
    EXPECT_EQ(settledEarly, 0);
    EXPECT_TRUE(feed.isSettled(0.2f, 0.08f));
    EXPECT_FALSE(feed.isSettled(0.21f, 0.08f));
    EXPECT_FALSE(feed.isSettled(0.2f, 0.1f));

    feed.restart();
    EXPECT_TRUE(feed.needsFrame(0.2f, 0.08f, now)) << "a new context starts with an empty history";
    EXPECT_FALSE(feed.isSettled(0.2f, 0.08f));
}
} // namespace
} // namespace Verod::Tests
