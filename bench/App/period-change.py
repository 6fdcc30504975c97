"""Reads a recording of the app's ports (a WAV file of 16-, 24- or 32-bit integers or 32-bit
floats, as jack_rec writes it) and prints what a musician could hear as a break in the sound:

  zero runs <count>: <lengths> ms   runs of 16 frames or more of digital silence on every channel,
                                    the frames on both sides at -60 dBFS or louder
  dropouts <count>: <lengths> ms    runs of 16 frames or more below -60 dBFS on every channel with
                                    sound of -40 dBFS or louder within 20 ms on both sides (a
                                    fade to silence and back, which the zero runs do not see)
  repeated blocks <count>: <length>@<PERIOD> (<where> s) ...
                                    runs of PERIOD frames or more, for each PERIOD given, each
                                    frame equal to the one PERIOD frames before and not silent
                                    (a block played twice)

Used by bench/App/jack-period-change.sh:

  python3 period-change.py RECORDING.wav PERIOD...
"""

import struct
import sys

MIN_RUN = 16
EDGE = 0.001
SILENT = 0.001
LOUD = 0.01
AROUND_SECONDS = 0.02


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


def main(path, periods):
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

    repeats = []
    for period in periods:
        same = [i >= period and peak[i] > 0.0 and all(channel[i] == channel[i - period] for channel in channels)
                for i in range(frames)]
        repeats += ["%d@%d (%.2f s)" % (length, period, start / rate) for start, length in runs(same) if length >= period]

    print("recorded %.1f s, %d channels" % (frames / rate, len(channels)))
    print("zero runs %d%s" % (len(zero_runs), lengths(zero_runs, rate)))
    print("dropouts %d%s" % (len(dropouts), lengths(dropouts, rate)))
    print("repeated blocks %d%s" % (len(repeats), ": " + " ".join(repeats) if repeats else ""))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: period-change.py RECORDING.wav PERIOD...")
    main(sys.argv[1], [int(p) for p in sys.argv[2:]])
