// The JACK server reports a missed cycle once for each client late in it, and once more when its
// own thread woke late: the bench counts cycles, as the server's log does.
#include "jack-check/MissedCycles.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

constexpr std::uint32_t k_period = 64; // frames; 1333 us at 48 kHz
constexpr float k_delay = 40.0f;       // the delay of the server's last late wake-up before the reports

// A report arriving at `microseconds` while the server runs its cycle `cycle`, reading `delay`.
XrunReport report(std::uint64_t microseconds, std::uint32_t cycle, float delay = k_delay)
{
    return { microseconds, cycle * k_period, delay };
}

TEST(MissedCycles, EachCycleCountsOnceWhateverItsReportsArriveWith)
{
    struct Case
    {
        const char* label;
        std::vector<XrunReport> reports;
        int missed;
    };
    const Case cases[] = {
        { "no report", {}, 0 },
        { "one late client", { report(5000, 3) }, 1 },
        { "two clients late in one cycle", { report(5000, 3), report(5000, 3) }, 1 },
        { "three reports of one cycle taken a little apart", { report(5000, 3), report(5040, 3), report(5900, 3) }, 1 },
        { "two cycles a period apart", { report(5000, 3), report(6333, 4) }, 2 },
        { "two late clients in each of two cycles", { report(5000, 3), report(5010, 3), report(7666, 5), report(7670, 5) }, 2 },
        // Reports of back-to-back cycles that arrive together.
        { "reports arriving together in two cycles", { report(5000, 3), report(5012, 4) }, 2 },
        { "the server woke late, then found a client late", { report(5000, 3, 2775.0f), report(5030, 3, 2775.0f) }, 2 },
        { "the server woke late, then found two clients late",
          { report(5000, 3, 51.0f), report(5020, 3, 51.0f), report(5033, 3, 51.0f) }, 2 },
        { "the server woke late twice", { report(5000, 3, 16.0f), report(5010, 3, 45.0f) }, 2 },
        { "a late client, then the server woke late", { report(5000, 3), report(5010, 3, 45.0f) }, 2 },
        { "the server woke late alone", { report(5000, 3, 16.0f) }, 1 },
    };
    for (const auto& test : cases)
        EXPECT_EQ(countMissedCycles(test.reports, k_delay), test.missed) << test.label;
}

} // namespace
