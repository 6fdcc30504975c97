#include "UI/Layout/FramePacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace Verod::Tests
{
namespace
{
using Verod::UI::Layout::FramePacer;

constexpr std::int64_t k_ms = 1'000'000;

// The editor's use: requests arrive at any time and are answered at once when due; the display's
// refresh ticks answer the ones that had to wait. Over two seconds, the frames asked for and the
// longest a request waited for its frame.
struct Run
{
    int frames = 0;
    std::int64_t longestWait = 0;
    bool lastRequestUnanswered = false;
};

Run run(std::int64_t requestGap, std::int64_t tickGap, std::int64_t firstRequest = 0)
{
    FramePacer pacer;
    Run result;
    std::int64_t oldestUnanswered = -1;
    const auto answer = [&](std::int64_t now)
    {
        if (! pacer.takeFrameDue(now))
            return;
        ++result.frames;
        if (oldestUnanswered >= 0)
            result.longestWait = std::max(result.longestWait, now - oldestUnanswered);
        oldestUnanswered = -1;
    };
    const std::int64_t start = 10'000 * k_ms, end = start + 2'000 * k_ms;
    std::int64_t nextRequest = start + firstRequest, nextTick = start;
    // A last stretch without requests lets the refresh answer what is still waiting.
    while (std::min(nextRequest, nextTick) < end + 100 * k_ms)
    {
        if (nextRequest <= nextTick && nextRequest < end)
        {
            pacer.request();
            if (oldestUnanswered < 0)
                oldestUnanswered = nextRequest;
            answer(nextRequest);
            nextRequest += requestGap;
        }
        else
        {
            answer(nextTick);
            nextTick += tickGap;
            if (nextRequest >= end)
                nextRequest = end + 1'000 * k_ms;
        }
    }
    result.lastRequestUnanswered = oldestUnanswered >= 0;
    return result;
}

TEST(FramePacerTest, AtMostSixtyFramesASecondAndNoRequestLeftWaiting)
{
    struct Case
    {
        const char* name;
        std::int64_t requestGap, tickGap;
        int fewestFrames;
    };
    // The display's refresh comes every 16 ms (a timer's whole milliseconds), a little faster
    // than 60 a second; repaints come faster or slower than the frames.
    for (const auto& c : { Case { "repaints every 5 ms", 5 * k_ms, 16 * k_ms, 2 * 58 },
                           Case { "repaints every 1 ms", 1 * k_ms, 16 * k_ms, 2 * 58 },
                           Case { "repaints at the refresh", 16 * k_ms, 16 * k_ms, 2 * 58 },
                           Case { "repaints every 40 ms", 40 * k_ms, 16 * k_ms, 2 * 24 },
                           Case { "refresh every 7 ms", 3 * k_ms, 7 * k_ms, 2 * 58 } })
    {
        SCOPED_TRACE(c.name);
        const auto result = run(c.requestGap, c.tickGap);
        // Two seconds of frames, plus the one at the start and the one answering the last request.
        EXPECT_LE(result.frames, 2 * 60 + 2);
        EXPECT_GE(result.frames, c.fewestFrames);
        EXPECT_FALSE(result.lastRequestUnanswered) << "the last repaint was never drawn";
        EXPECT_LE(result.longestWait, FramePacer::PERIOD_NANOSECONDS + c.tickGap) << "a repaint waited too long";
    }
}

TEST(FramePacerTest, ARequestAfterAPauseIsAnsweredAtOnce)
{
    FramePacer pacer;
    const std::int64_t now = 10'000 * k_ms;
    EXPECT_FALSE(pacer.takeFrameDue(now)) << "nothing was requested";
    pacer.request();
    EXPECT_TRUE(pacer.takeFrameDue(now));
    // Within the period the next request waits, and is kept until it is answered.
    pacer.request();
    EXPECT_FALSE(pacer.takeFrameDue(now + 5 * k_ms));
    EXPECT_TRUE(pacer.isPending());
    EXPECT_TRUE(pacer.takeFrameDue(now + FramePacer::PERIOD_NANOSECONDS));
    // A long pause later the answer is immediate again.
    pacer.request();
    EXPECT_TRUE(pacer.takeFrameDue(now + 1'000 * k_ms));
}
} // namespace
} // namespace Verod::Tests
