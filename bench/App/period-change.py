"""Reads a recording of the app's ports (a WAV file of 16-, 24- or 32-bit integers or 32-bit
floats, as jack_rec writes it) and prints what a musician could hear as a break in the sound:

  zero runs <count>: <lengths> ms   runs of 16 frames or more of digital silence on every channel,
                                    the frames on both sides at -60 dBFS or louder
  dropouts <count>: <lengths> ms    runs of 16 frames or more below -60 dBFS on every channel with
                                    sound of -40 dBFS or louder within 20 ms on both sides (a
                                    fade to silence and back, which the zero runs do not see)
  fades out/in: <out>/<in> ms ...   for each dropout, the time from the last frame at half the
                                    level of the 250 ms before it to the dropout, and from the
                                    dropout to the first frame at half the level of the 250 ms
                                    after it: half of a linear fade
  steps above <size> (...): <count>
                                    sample-to-sample jumps on any channel of more than 3 times the
                                    sound's own largest steps, those within 1 ms of each other
                                    counted once: clicks. The sound's own largest steps: the 99th
                                    percentile of the largest jump of each 10 ms, taken where the
                                    server ran at 1024 frames or more (where it misses no cycles)
                                    away from the changes, when --changes gives them (the periods
                                    with the times they were asked for, in seconds into the
                                    recording; the first at 0), else over the whole
                                    recording. With --changes the steps are counted from 0.2 s
                                    before each change to 1 s after it, and elsewhere (where the
                                    server missed cycles)
  repeated blocks <count>: <length>@<PERIOD> (<where> s) ...
                                    runs of PERIOD frames or more, for each PERIOD given, each
                                    frame equal to the one PERIOD frames before and not silent
                                    (a block played twice)

Used by bench/App/jack-period-change.sh:

  python3 period-change.py [--changes 0:PERIOD,T1:PERIOD1,...] RECORDING.wav PERIOD...
"""

import struct
import sys

MIN_RUN = 16
EDGE = 0.001
SILENT = 0.001
LOUD = 0.01
AROUND_SECONDS = 0.02
LEVEL_SECONDS = 0.25
STEP_WINDOW_SECONDS = 0.01
STEADY_PERIOD = 1024
STEP_PERCENTILE = 0.99
STEP_FACTOR = 3.0
# A change is timed to a tenth of a second or so; the app prepares for it within half a second.
AROUND_CHANGE_SECONDS = (-0.2, 1.0)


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


def main(path, periods, changes):
    rate, channels = read_wav(path)
    frames = len(channels[0])
    peak = [max(abs(channel[i]) for channel in channels) for i in range(frames)]

    zero_runs = [length for start, length in runs([all(channel[i] == 0.0 for channel in channels) for i in range(frames)])
                 if length >= MIN_RUN and start > 0 and start + length < frames
                 and peak[start - 1] >= EDGE and peak[start + length] >= EDGE]

    around = int(AROUND_SECONDS * rate)
    dropouts = [length for start, length in runs([p < SILENT for p in peak])
                if length >= MIN_RUN and start >= around and start + length + around <= frames
                and max(peak[start - around:start]) >= LOUD and max(peak[start + length:start + length + around]) >= LOUD]

    level = int(LEVEL_SECONDS * rate)
    fades = []
    for start, length in runs([p < SILENT for p in peak]):
        end = start + length
        if length < MIN_RUN or start < around or end + around > frames:
            continue
        if max(peak[start - around:start]) < LOUD or max(peak[end:end + around]) < LOUD:
            continue
        half_before = 0.5 * max(peak[max(0, start - level):start])
        half_after = 0.5 * max(peak[end:end + level])
        fade_out = next(start - i for i in range(start - 1, -1, -1) if peak[i] >= half_before)
        fade_in = next(i - end for i in range(end, frames) if peak[i] >= half_after)
        fades.append("%.1f/%.1f" % (1000.0 * fade_out / rate, 1000.0 * fade_in / rate))

    jumps = [max(abs(channel[i] - channel[i - 1]) for channel in channels) for i in range(1, frames)]
    window = int(STEP_WINDOW_SECONDS * rate)

    def period_at(seconds):
        return [period for start, period in changes if start <= seconds][-1] if changes else 0

    def near_change(seconds, start):
        return AROUND_CHANGE_SECONDS[0] <= seconds - start <= AROUND_CHANGE_SECONDS[1]

    steady = [i for i in range(0, len(jumps), window)
              if not changes or (period_at(i / rate) >= STEADY_PERIOD and not any(near_change(i / rate, start) for start, _ in changes[1:]))]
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

    print("recorded %.1f s, %d channels" % (frames / rate, len(channels)))
    print("zero runs %d%s" % (len(zero_runs), lengths(zero_runs, rate)))
    print("dropouts %d%s" % (len(dropouts), lengths(dropouts, rate)))
    print("fades out/in %d%s" % (len(fades), ": " + " ".join(fades) + " ms" if fades else ""))
    def listed(found):
        return " (" + " ".join("%.3f@%.2f s" % (jump, i / rate) for i, jump in found) + ")" if found else ""
    print("steps above %.3f (3 x %.3f): %d%s" % (STEP_FACTOR * reference, reference, len(steps), "" if changes else listed(steps)))
    if changes:
        counted = []
        for (start, period), (_, before) in zip(changes[1:], changes):
            near = [(i, jump) for i, jump in steps if near_change(i / rate, start)]
            counted += near
            counted_text = "%d%s" % (len(near), listed(near))
            print("  after %d -> %d at %.2f s: %s" % (before, period, start, counted_text))
        print("  elsewhere: %d" % len([step for step in steps if step not in counted]))
    print("repeated blocks %d%s" % (len(repeats), ": " + " ".join(repeats) if repeats else ""))


if __name__ == "__main__":
    arguments = sys.argv[1:]
    changes = []
    if arguments[:1] == ["--changes"] and len(arguments) > 1:
        changes = [(float(t.split(":")[0]), int(t.split(":")[1])) for t in arguments[1].split(",") if t]
        arguments = arguments[2:]
    if len(arguments) < 2:
        sys.exit("usage: period-change.py [--changes 0:PERIOD,T1:PERIOD1,...] RECORDING.wav PERIOD...")
    main(arguments[0], [int(p) for p in arguments[1:]], changes)
