#include "Engine/Vector/VectorOperations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Engines may be constructed on several threads at once; every one of them must find the
// table complete when its dispatcher call returns.
TEST(VecLibDispatcherThreaded, ConcurrentFirstCallsAllSeeACompleteTable)
{
    std::atomic<int> incomplete{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
    {
        threads.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            vezVecLibDispatcher(-1);
            float a[2] = {1.0f, 2.0f};
            const float b[2] = {3.0f, 4.0f};
            if (vezfRealAdd_I == nullptr || vezfFFTDestroyInstance == nullptr || vezImIdx == nullptr
                || vezVecLibGetCPUType() != 10)
            {
                ++incomplete;
                return;
            }
            vezfRealAdd_I(a, b, 2);
            if (a[0] != 4.0f || a[1] != 6.0f)
                ++incomplete;
        });
    }
    go.store(true);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(incomplete.load(), 0);
}
