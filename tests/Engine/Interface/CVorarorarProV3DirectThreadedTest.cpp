// Instances on different threads share only the process-wide operation table: concurrent renders
// must give exactly what a render on its own gives (and ThreadSanitizer must stay quiet).

#include "Engine/Support/SignalMeasure.h"
#include "OfflineStretch.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(CVorarorarProV3DirectThreaded, ConcurrentInstancesRenderAsAlone)
{
    const auto tone = SignalMeasure::sine(300.0, 48000.0, 48000);
    const std::vector<std::vector<float>> input{tone, SignalMeasure::noise(48000, 4)};
    const OfflineStretch::Settings settings{1.4, 3.0, 1.1};

    std::vector<std::vector<float>> alone;
    std::string error;
    ASSERT_EQ(OfflineStretch::render(input, 48000.0f, settings, alone, error), 0) << error;

    constexpr int k_threads = 3;
    std::vector<std::vector<std::vector<float>>> results(k_threads);
    std::vector<int> codes(k_threads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t)
        threads.emplace_back([&, t] {
            std::string threadError;
            codes[static_cast<std::size_t>(t)] = OfflineStretch::render(input, 48000.0f, settings, results[static_cast<std::size_t>(t)], threadError);
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < k_threads; ++t)
    {
        EXPECT_EQ(codes[static_cast<std::size_t>(t)], 0);
        EXPECT_EQ(results[static_cast<std::size_t>(t)], alone) << "thread " << t;
    }
}
