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
