"""Reads a recording of the app's ports (a WAV file of 16-, 24- or 32-bit integers or 32-bit
floats, as jack_rec writes it) and prints what a musician could hear as a break in the sound:

  zero runs <count>: <lengths> ms   runs of 16 frames or more of digital silence on every channel,
                                    the frames on both sides at -60 dBFS or louder
  dropouts <count>: <lengths> ms    runs of 16 frames or more below -60 dBFS on every channel with
                                    sound of -40 dBFS or louder within 20 ms on both sides (a
                                    fade to silence and back, which the zero runs do not see)
  fades out/in: <out>/<in> ms ...   for each dropout, the time from the last frame at half the
                                    sound's own level before it to the dropout, and from the
                                    dropout to the first frame at half its level after it: half
                                    of a linear fade. The sound's level on each side is the median
                                    of the peaks of its 1 ms stretches from 20 to 60 ms away from
                                    the dropout, where a fade of up to 20 ms has not reached, so
                                    that neither a loud note nearby nor the phrase's quieter or
                                    louder moments lengthen or shorten the figure
  steps above <size> (...): <count>
                                    sample-to-sample jumps on any channel of more than 3 times the
                                    sound's own largest steps, those within 1 ms of each other
                                    counted once: clicks. The sound's own largest steps: the 99th
                                    percentile of the largest jump of each 10 ms, taken where the
                                    server ran at 1024 frames or more away from the changes (where
                                    it misses no cycles), else over the whole recording
  repeated blocks <count>: <length>@<PERIOD> (<where> s) ...
                                    runs of PERIOD frames or more, for each PERIOD given, each
                                    frame equal to the one PERIOD frames before and not silent
                                    (a block played twice)

With --period-channel the recording's last channel holds the server's period of each frame (as
bench/App/jack-period-marker writes it: the period in frames divided by 16384), and each change
is stamped at the first frame the server ran at the new period. Then, for each change, the
dropouts (with their fades) and the steps from the change to 2 s after it, when the app has
prepared for the new period, and those elsewhere.

Used by bench/App/jack-period-change.sh:

  python3 period-change.py [--period-channel] RECORDING.wav PERIOD...
"""

import struct
import sys

MIN_RUN = 16
EDGE = 0.001
SILENT = 0.001
LOUD = 0.01
AROUND_SECONDS = 0.02
# The sound's own level beside a dropout: the median of its 1 ms peaks this far from it.
LEVEL_STRETCH_SECONDS = 0.001
LEVEL_FROM_SECONDS = 0.02
LEVEL_TO_SECONDS = 0.06
STEP_WINDOW_SECONDS = 0.01
STEADY_PERIOD = 1024
STEP_PERCENTILE = 0.99
STEP_FACTOR = 3.0
# The app looks at the device's period twice a second and prepares for a new one within a few
# hundred milliseconds more, longer on a loaded machine; changes come 3 s apart.
AFTER_CHANGE_SECONDS = 2.0
# jack-period-marker's scale: the period in frames divided by this.
PERIOD_UNIT = 16384


def read_wav(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit("period-change: " + path + " is not a WAV file")
    at = 12
    form = None
    while at + 8 <= len(data):
        name, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if name == b"fmt ":
            tag, channels, rate = struct.unpack_from("<HHI", body)
            bits = struct.unpack_from("<H", body, 14)[0]
            if tag == 0xFFFE:
                tag = struct.unpack_from("<H", body, 24)[0]
            form = (tag, channels, rate, bits)
        elif name == b"data" and form is not None:
            return decode(form, data[at + 8:at + 8 + size])
        at += 8 + size + (size & 1)
    sys.exit("period-change: no audio in " + path)


def decode(form, body):
    tag, channels, rate, bits = form
    width = bits // 8
    count = len(body) // width
    if tag == 3 and bits == 32:
        values = struct.unpack("<%df" % count, body[:count * 4])
    elif tag == 1 and bits in (16, 32):
        scale = float(1 << (bits - 1))
        values = [v / scale for v in struct.unpack("<%d%s" % (count, "h" if bits == 16 else "i"), body[:count * width])]
    elif tag == 1 and bits == 24:
        values = [int.from_bytes(body[i:i + 3], "little", signed=True) / 8388608.0 for i in range(0, count * 3, 3)]
    else:
        sys.exit("period-change: unsupported WAV format %d with %d bits" % (tag, bits))
    frames = len(values) // channels
    return rate, [values[c:frames * channels:channels] for c in range(channels)]


def runs(flags):
    """(start, length) of each run of true flags."""
    found, start = [], None
    for i, flag in enumerate(flags):
        if flag and start is None:
            start = i
        elif not flag and start is not None:
            found.append((start, i - start))
            start = None
    if start is not None:
        found.append((start, len(flags) - start))
    return found


def lengths(runs_found, rate):
    return ": " + " ".join("%.1f" % (1000.0 * length / rate) for length in runs_found) + " ms" if runs_found else ""


def period_changes(marks, rate):
    """(seconds, period) of the first period and of each change after it. A cycle the marker
    missed holds no period (0) and is passed over."""
    changes = []
    for i, value in enumerate(marks):
        period = int(round(value * PERIOD_UNIT))
        if period > 0 and (not changes or period != changes[-1][1]):
            changes.append((i / rate if changes else 0.0, period))
    return changes


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2] if ordered else 0.0


def own_level(peak, start, end, rate):
    """The median of the 1 ms peaks from start to end (frames), within the recording."""
    stretch = max(1, int(LEVEL_STRETCH_SECONDS * rate))
    start, end = max(0, start), min(len(peak), end)
    return median([max(peak[i:i + stretch]) for i in range(start, end - stretch + 1, stretch)])


def main(path, periods, period_channel):
    rate, channels = read_wav(path)
    changes = period_changes(channels.pop(), rate) if period_channel else []
    if period_channel and not channels:
        sys.exit("period-change: " + path + " holds the period alone")
    frames = len(channels[0])
    peak = [max(abs(channel[i]) for channel in channels) for i in range(frames)]

    zero_runs = [length for start, length in runs([all(channel[i] == 0.0 for channel in channels) for i in range(frames)])
                 if length >= MIN_RUN and start > 0 and start + length < frames
                 and peak[start - 1] >= EDGE and peak[start + length] >= EDGE]

    # (start, length, fade out, fade in) of each dropout, the fades in frames.
    around = int(AROUND_SECONDS * rate)
    level_from, level_to = int(LEVEL_FROM_SECONDS * rate), int(LEVEL_TO_SECONDS * rate)
    dropouts = []
    for start, length in runs([p < SILENT for p in peak]):
        end = start + length
        if length < MIN_RUN or start < around or end + around > frames:
            continue
        if max(peak[start - around:start]) < LOUD or max(peak[end:end + around]) < LOUD:
            continue
        half_before = 0.5 * own_level(peak, start - level_to, start - level_from, rate)
        half_after = 0.5 * own_level(peak, end + level_from, end + level_to, rate)
        fade_out = next((start - i for i in range(start - 1, -1, -1) if peak[i] >= half_before), start)
        fade_in = next((i - end for i in range(end, frames) if peak[i] >= half_after), frames - end)
        dropouts.append((start, length, fade_out, fade_in))

    jumps = [max(abs(channel[i] - channel[i - 1]) for channel in channels) for i in range(1, frames)]
    window = int(STEP_WINDOW_SECONDS * rate)

    def period_at(seconds):
        return [period for start, period in changes if start <= seconds][-1] if changes else 0

    def after_change(seconds, start):
        return 0.0 <= seconds - start <= AFTER_CHANGE_SECONDS

    steady = [i for i in range(0, len(jumps), window)
              if not changes or (period_at(i / rate) >= STEADY_PERIOD and not any(after_change(i / rate, start) for start, _ in changes[1:]))]
    largest = sorted(max(jumps[i:i + window]) for i in steady or range(0, len(jumps), window))
    reference = largest[int(STEP_PERCENTILE * (len(largest) - 1))] if largest else 0.0
    steps = []
    for i, jump in enumerate(jumps, 1):
        if jump > STEP_FACTOR * reference:
            if steps and i - steps[-1][0] < rate / 1000.0:
                steps[-1] = (steps[-1][0], max(steps[-1][1], jump))
            else:
                steps.append((i, jump))

    repeats = []
    for period in periods:
        same = [i >= period and peak[i] > 0.0 and all(channel[i] == channel[i - period] for channel in channels)
                for i in range(frames)]
        repeats += ["%d@%d (%.2f s)" % (length, period, start / rate) for start, length in runs(same) if length >= period]

    def ms(count):
        return "%.1f" % (1000.0 * count / rate)

    def fades(found):
        return " ".join("%s/%s" % (ms(fade_out), ms(fade_in)) for _, _, fade_out, fade_in in found)

    def listed(found):
        return " (" + " ".join("%.3f@%.2f s" % (jump, i / rate) for i, jump in found) + ")" if found else ""

    print("recorded %.1f s, %d channels%s" % (frames / rate, len(channels), " and the server's period" if period_channel else ""))
    print("zero runs %d%s" % (len(zero_runs), lengths(zero_runs, rate)))
    print("dropouts %d%s" % (len(dropouts), lengths([length for _, length, _, _ in dropouts], rate)))
    print("fades out/in %d%s" % (len(dropouts), ": " + fades(dropouts) + " ms" if dropouts else ""))
    print("steps above %.3f (3 x %.3f): %d%s" % (STEP_FACTOR * reference, reference, len(steps), "" if changes else listed(steps)))
    if changes:
        steps_counted, dropouts_counted = [], []
        for (start, period), (_, before) in zip(changes[1:], changes):
            near_steps = [(i, jump) for i, jump in steps if after_change(i / rate, start)]
            near_dropouts = [dropout for dropout in dropouts if after_change(dropout[0] / rate, start)]
            steps_counted += near_steps
            dropouts_counted += near_dropouts
            dropout_text = "dropouts %d" % len(near_dropouts)
            if near_dropouts:
                dropout_text += " %s ms, fades out/in %s ms" % (" ".join(ms(d[1]) for d in near_dropouts), fades(near_dropouts))
            print("  %d -> %d, switched at %.3f s: %s; steps %d%s"
                  % (before, period, start, dropout_text, len(near_steps), listed(near_steps)))
        others = [dropout for dropout in dropouts if dropout not in dropouts_counted]
        print("  elsewhere: dropouts %d%s; steps %d"
              % (len(others), " (" + " ".join("%s ms at %.2f s" % (ms(d[1]), d[0] / rate) for d in others) + ")" if others else "",
                 len([step for step in steps if step not in steps_counted])))
    print("repeated blocks %d%s" % (len(repeats), ": " + " ".join(repeats) if repeats else ""))


if __name__ == "__main__":
    arguments = sys.argv[1:]
    period_channel = arguments[:1] == ["--period-channel"]
    if period_channel:
        arguments = arguments[1:]
    if len(arguments) < 2 or not all(p.isdigit() and int(p) > 0 for p in arguments[1:]):
        sys.exit("usage: period-change.py [--period-channel] RECORDING.wav PERIOD...")
    main(arguments[0], [int(p) for p in arguments[1:]], period_channel)
