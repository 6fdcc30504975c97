#!/usr/bin/env python3
# Writes the MIDI file of a 39 s performance for offline renders (verod-render): every white key
# once, the five phrase keys held four seconds each in turn, then chords with playback modifiers.
#
#   python3 bench/App/render-performance.py perf.mid
import struct
import sys

TICKS_PER_SECOND = 960  # 480 ticks a quarter at 120 BPM
WHITE_KEYS = [48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71]
PHRASE_KEYS = [61, 63, 66, 68, 70]
MODIFIER_KEYS = [49, 51, 54, 56, 58]


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    return bytes(reversed(out))


def main():
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        sys.exit("usage: render-performance.py OUT.mid")
    events = []

    def note(start, length, key):
        events.append((int(start * TICKS_PER_SECOND), bytes([0x90, key, 100])))
        events.append((int((start + length) * TICKS_PER_SECOND), bytes([0x80, key, 0])))

    for i, key in enumerate(WHITE_KEYS):
        note(i * 0.5, 0.45, key)
    for i, key in enumerate(PHRASE_KEYS):
        note(7.5 + i * 4.0, 3.8, key)
    for i in range(8):
        for offset in (0, 3, 6):
            note(27.5 + i, 0.9, WHITE_KEYS[i + offset])
        if i % 2:
            note(27.5 + i + 0.1, 0.5, MODIFIER_KEYS[i % 5])
    # Note-offs before note-ons at the same tick.
    events.sort(key=lambda event: (event[0], event[1][0] == 0x90))

    track = variable_length(0) + b"\xff\x51\x03" + struct.pack(">I", 500000)[1:]
    last = 0
    for tick, message in events:
        track += variable_length(tick - last) + message
        last = tick
    track += variable_length(2 * TICKS_PER_SECOND) + b"\xff\x2f\x00"
    with open(sys.argv[1], "wb") as out:
        out.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track)


main()
