#include "Support/ThreadStartCounter.h"

#include <gtest/gtest.h>

#include <thread>

// A counter that sees nothing would make every "no thread started" check pass vacuously.
TEST(ThreadStartCounter, SeesTheThreadsThisThreadStarts)
{
    using Verod::Testing::ThreadStartCounter;
    if (!ThreadStartCounter::isAvailable())
        GTEST_SKIP() << ThreadStartCounter::unavailableReason();
    ThreadStartCounter counter;
    std::size_t seenByTheNewThread = 0;
    std::thread([&seenByTheNewThread] {
        // Its own starts only: the counter's thread started it, not itself.
        const ThreadStartCounter own;
        std::thread([] {}).join();
        seenByTheNewThread = own.count();
    }).join();
    EXPECT_EQ(counter.count(), 1u);
    EXPECT_EQ(seenByTheNewThread, 1u);
}
