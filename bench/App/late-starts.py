"""Reads a scheduler trace (perf script -F tid,cpu,time,event,trace) and a list of threads
("tid name" a line) and prints, for each thread, how late it started after its wakeups, and how
its starts later than half a millisecond came about. Used by bench/App/jack-late-starts.sh."""

import collections
import re
import sys

LATE = 0.0005

EVENT = re.compile(r"^\s*(\d+)\s+\[(\d+)\]\s+([\d.]+):\s+sched:(sched_\w+):\s+(.*)$")
SWITCH = re.compile(r"prev_comm=(.*?) prev_pid=\d+ .*==> next_comm=.*? next_pid=(\d+)")
WAKEUP = re.compile(r" pid=(\d+) .*target_cpu=(\d+)")


def main(threads_path, trace_path):
    names = {}
    with open(threads_path) as threads:
        for line in threads:
            tid, name = line.split(maxsplit=1)
            names[int(tid)] = name.strip()
    if not names:
        sys.exit("late-starts: no real-time thread to follow")

    woken = {}
    delays = collections.defaultdict(list)
    late = collections.defaultdict(collections.Counter)
    with open(trace_path) as trace:
        for line in trace:
            event = EVENT.match(line)
            if not event:
                continue
            cpu, time, kind, detail = int(event[2]), float(event[3]), event[4], event[5]
            if kind == "sched_wakeup":
                wakeup = WAKEUP.search(detail)
                if wakeup and int(wakeup[1]) in names:
                    woken[int(wakeup[1])] = (time, int(wakeup[2]))
            elif kind == "sched_switch":
                switch = SWITCH.search(detail)
                tid = int(switch[2]) if switch else -1
                if tid not in woken:
                    continue
                wake_time, wake_cpu = woken.pop(tid)
                delay = time - wake_time
                delays[tid].append(delay)
                if delay > LATE:
                    where = "on the core it was woken on" if cpu == wake_cpu else "moved to another core"
                    before = switch[1].split("/")[0]
                    before = "which was idle" if before == "swapper" else f"after {before}"
                    late[tid][f"{where}, {before}"] += 1

    for tid, name in sorted(names.items(), key=lambda item: item[1]):
        values = sorted(delays[tid])
        if not values:
            print(f"{name} {tid}: not woken")
            continue

        def at(share):
            return values[min(len(values) - 1, int(share * len(values)))] * 1e6

        print(f"{name} {tid}: {len(values)} starts, median {at(0.5):.0f} us, p99 {at(0.99):.0f} us, "
              f"most {values[-1] * 1e6:.0f} us; {sum(late[tid].values())} later than {LATE * 1e3:.1f} ms")
        for how, count in late[tid].most_common():
            print(f"    {count} {how}")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: late-starts.py THREADS TRACE")
    main(sys.argv[1], sys.argv[2])
