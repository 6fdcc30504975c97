// The JACK server reports an xrun once for each client late in a cycle: the bench counts cycles.
#include "jack-check/MissedCycles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{

constexpr double k_period = 1333.0; // 64 frames at 48 kHz, in microseconds

TEST(MissedCycles, ReportsOfOneCycleCountOnce)
{
    struct Case
    {
        const char* label;
        std::vector<std::uint64_t> reports;
        int missed;
    };
    const Case cases[] = {
        { "no report", {}, 0 },
        { "one late client", { 5000 }, 1 },
        { "two clients late in one cycle", { 5000, 5000 }, 1 },
        { "three reports handled a little apart", { 5000, 5040, 5900 }, 1 },
        { "two cycles a period apart", { 5000, 6333 }, 2 },
        { "two late clients in each of two cycles", { 5000, 5010, 7666, 7670 }, 2 },
    };
    for (const auto& test : cases)
        EXPECT_EQ(countMissedCycles(test.reports, k_period), test.missed) << test.label;
}

} // namespace
