#pragma once

#include <cstddef>

namespace Verod::Testing
{
// Counts the threads the current thread starts (pthread_create, which std::thread and the
// framework's threads go through) while an instance is alive. Link verod_thread_start_counter.
// Sanitizers own pthread_create, so there nothing is counted and tests that need it skip:
//
//     if (!ThreadStartCounter::isAvailable()) GTEST_SKIP() << ThreadStartCounter::unavailableReason();
//     ThreadStartCounter counter;
//     sample.renderPreview(buffer, properties, context, false);
//     EXPECT_EQ(counter.count(), 0u);
class ThreadStartCounter
{
public:
    ThreadStartCounter();

    ThreadStartCounter(const ThreadStartCounter&) = delete;
    ThreadStartCounter& operator=(const ThreadStartCounter&) = delete;

    // Threads this thread started since this counter was made.
    std::size_t count() const;

    static bool isAvailable();
    static const char* unavailableReason();

private:
    std::size_t m_start;
};
} // namespace Verod::Testing
