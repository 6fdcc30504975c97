"""Reads a recording of the app's two ports (out_1, out_2: a WAV file as jack_rec writes it) made
while out_2 was disconnected from every port and connected again, a few times, and prints what a
musician could hear at each change:

  disconnected at <s>: out_1 dropout <ms> (fades out/in <ms>/<ms>), largest step into it <n> x,
                       out of it and after <n> x
  connected at <s>:    out_1 dropout ...; out_2 dropout ...; out_2's first block played <n> times more

A change is stamped where out_2's recording goes to digital silence for half a second or more
(its connection to the recorder went, so the recorder's input reads silence) and where it comes
back (out_1 is looked at from half a second before that: where the restart for the disconnection
silenced out_2, it reads silence until the app's device has restarted for the connection too).
"dropout" is the longest run of 16 frames or more below -60 dBFS in the second after the
change, with its fades to half the sound's own level (as bench/App/period-change.py measures
them; "-" where there was none). "largest step" is the largest sample-to-sample jump in that
second (into the dropout, and from its end on) as a multiple of the sound's own largest (the 99th percentile of the largest jump of
each 10 ms, more than a second away from any change). "played ... times more" counts the blocks
of PERIOD frames after the first that out_2 gives after the connection, each equal to the first,
which is not silent: the last block the port held before the disconnection, played again until
the app writes the port once more.

  python3 connection-change.py RECORDING.wav PERIOD
"""

import importlib.util
import os
import sys

_spec = importlib.util.spec_from_file_location("period_change", os.path.join(os.path.dirname(os.path.abspath(__file__)), "period-change.py"))
period_change = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(period_change)

DISCONNECTED_SECONDS = 0.5
AFTER_SECONDS = 1.0
RESTART_BEFORE_SECONDS = 0.5
STEP_WINDOW_SECONDS = 0.01
STEP_PERCENTILE = 0.99


def dropout(channel, start, end, rate):
    """(length, fade out, fade in, start) of the longest dropout on one channel from start to end,
    in frames, or None."""
    peak = [abs(value) for value in channel]
    level_from = int(period_change.LEVEL_FROM_SECONDS * rate)
    level_to = int(period_change.LEVEL_TO_SECONDS * rate)
    longest = None
    for run_start, length in period_change.runs([p < period_change.SILENT for p in peak[start:end]]):
        run_start += start
        run_end = run_start + length
        if length < period_change.MIN_RUN or run_start == start or run_end == end:
            continue
        if longest is None or length > longest[0]:
            half_before = 0.5 * period_change.own_level(peak, run_start - level_to, run_start - level_from, rate)
            half_after = 0.5 * period_change.own_level(peak, run_end + level_from, run_end + level_to, rate)
            fade_out = next((run_start - i for i in range(run_start - 1, -1, -1) if peak[i] >= half_before), run_start)
            fade_in = next((i - run_end for i in range(run_end, len(peak)) if peak[i] >= half_after), len(peak) - run_end)
            longest = (length, fade_out, fade_in, run_start)
    return longest


def largest_jump(channel, start, end):
    return max((abs(channel[i] - channel[i - 1]) for i in range(max(1, start), end)), default=0.0)


def repeated_blocks(channel, start, period):
    """How many blocks of `period` frames from `start` on are the first of them, which is not
    silent: the block the port held, played again until the app writes the port once more."""
    first = channel[start:start + period]
    if len(first) < period or not any(first):
        return 0
    count = 1
    while start + (count + 1) * period <= len(channel) and channel[start + count * period:start + (count + 1) * period] == first:
        count += 1
    return count


def main(path, period):
    rate, channels = period_change.read_wav(path)
    if len(channels) < 2:
        sys.exit("connection-change: " + path + " holds fewer than two channels")
    first, second = channels[0], channels[1]
    frames = len(first)
    # Each disconnection: the run of digital silence on out_2 as recorded.
    spans = [(start, start + length) for start, length in period_change.runs([value == 0.0 for value in second])
             if length >= DISCONNECTED_SECONDS * rate and start > 0 and start + length < frames]
    after = int(AFTER_SECONDS * rate)
    window = int(STEP_WINDOW_SECONDS * rate)
    changes = [edge for span in spans for edge in span]
    quiet = [i for i in range(window, frames - window, window) if all(abs(i - change) > rate for change in changes)]
    own = sorted(max(largest_jump(first, i, i + window), largest_jump(second, i, i + window)) for i in quiet)
    reference = own[int(STEP_PERCENTILE * (len(own) - 1))] if own else 0.0

    def ms(count):
        return "%.1f" % (1000.0 * count / rate)

    def times(jump):
        return "%.1f x" % (jump / reference if reference > 0.0 else float("inf"))

    def dropout_text(name, channel, start):
        end = min(frames, start + after)
        found = dropout(channel, start, end, rate)
        if found is None:
            return "%s dropout -, largest step %s" % (name, times(largest_jump(channel, start, end)))
        length, fade_out, fade_in, at = found
        return "%s dropout %s ms (fades out/in %s/%s ms), largest step into it %s, out of it and after %s" % (
            name, ms(length), ms(fade_out), ms(fade_in), times(largest_jump(channel, start, at + 1)),
            times(largest_jump(channel, at + length, end)))

    print("recorded %.1f s at %d frames; the sound's own largest step %.4f" % (frames / rate, period, reference))
    for disconnected, connected in spans:
        # The port's last frames before the recorder's input went silent count to the change.
        print("  disconnected at %.3f s: %s" % (disconnected / rate, dropout_text("out_1", first, disconnected)))
        # The app's device restarts after the connection, once it has heard of it: out_2 reads
        # silence until then when the restart for the disconnection silenced it.
        restart = connected - int(RESTART_BEFORE_SECONDS * rate)
        print("  connected at %.3f s: %s; %s; out_2's first block played %d times more"
              % (connected / rate, dropout_text("out_1", first, restart), dropout_text("out_2", second, connected),
                 max(0, repeated_blocks(second, connected, period) - 1)))


if __name__ == "__main__":
    if len(sys.argv) != 3 or not sys.argv[2].isdigit():
        sys.exit("usage: connection-change.py RECORDING.wav PERIOD")
    main(sys.argv[1], int(sys.argv[2]))
