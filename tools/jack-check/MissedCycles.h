#pragma once

#include <cstdint>
#include <vector>

// A JACK server (jackd2, dummy back-end) reports a missed cycle to every client in two ways:
//  - its own thread woke after the next cycle should have started: one report, sent once the
//    server has set the delay a client reads with jack_get_xrun_delayed_usecs, and the log line
//    "JackTimedDriver::Process XRun = N usec";
//  - a cycle started before every client had finished the last: one report for each client not
//    finished, with a log line "JackEngine::XRun: client ..." each, before "... Process error"
//    (for the first of several such cycles in a row only).
// The reports carry nothing else and reach the clients through a thread of the server's that
// runs at ordinary priority, so the reports of cycles a few periods apart may arrive together:
// when a report arrives says little of the cycle it is about. What the counter reads as it
// arrives tells more: the cycle the server runs then (its frame counter) and the delay of the
// server's last late wake-up.
struct XrunReport
{
    std::uint64_t arrivedMicroseconds; // on the server's clock; not used to count
    std::uint32_t cycleFrames;
    float driverDelayMicroseconds;
};

// The cycles the reports are about, as the server's log counts them: a report that reads
// another delay of the server's own wake-up than the report before it is that wake-up's report,
// one missed cycle; the other reports count one missed cycle for each cycle of the server in
// which they arrived (the reports of one late cycle, one for each late client, come one after
// the other). `delayBefore` is the delay read before the first report.
inline int countMissedCycles(const std::vector<XrunReport>& reports, float delayBefore)
{
    int missed = 0;
    float delay = delayBefore;
    bool counted = false;
    std::uint32_t countedCycle = 0;
    for (const auto& report : reports)
    {
        if (report.driverDelayMicroseconds != delay)
        {
            delay = report.driverDelayMicroseconds;
            ++missed;
            continue;
        }
        if (! counted || report.cycleFrames != countedCycle)
        {
            counted = true;
            countedCycle = report.cycleFrames;
            ++missed;
        }
    }
    return missed;
}
