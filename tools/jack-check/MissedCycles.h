#pragma once

#include <cstdint>
#include <vector>

// A JACK server reports an xrun to every client once for each client late in a cycle (and once
// when its own thread woke late), all the reports of a cycle at the same moment; reports about
// another cycle are sent at least a period later. The reports that arrive within one period of
// the first of a run are therefore about one missed cycle. The times are in microseconds, in
// the order the reports arrived.
inline int countMissedCycles(const std::vector<std::uint64_t>& reportMicroseconds, double periodMicroseconds)
{
    int missed = 0;
    std::uint64_t runStart = 0;
    for (const auto time : reportMicroseconds)
        if (missed == 0 || static_cast<double>(time - runStart) >= periodMicroseconds)
        {
            ++missed;
            runStart = time;
        }
    return missed;
}
