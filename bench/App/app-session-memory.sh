#!/bin/sh
# Prints the stand-alone app's resident memory over a playing session, and the peak resident of an
# offline render:
#   1. a JACK server with the dummy back-end (48 kHz, PERIOD frames, real-time) and the app on a
#      virtual screen with a HOME of its own (the demo bank and the factory presets, as a first
#      start through scripts/run-app has them); VmRSS and VmHWM once the bank has loaded and the
#      app has stood idle, and the idle resident broken down by what holds it (/proc/PID/smaps),
#   2. every factory preset played in turn, from the first the app loads: phrase key 61 (the
#      presets' phrase) held for PHRASE_SECONDS, then each of the fourteen sample keys clicked,
#      then the next preset through the top bar's arrow; VmRSS and VmHWM after the last,
#   3. 20 more preset changes through the same arrow, STEP_SECONDS apart; VmRSS and VmHWM,
#   4. verod-render of a 38 s performance (the phrase held, then sample keys, chords and the phrase
#      again) with "Rising Arp" and the demo bank: its peak resident (/usr/bin/time -v).
#
# With each reading go the page faults the app's real-time threads (the JACK process thread and
# the render workers) have taken since they started.
#
#   bench/App/app-session-memory.sh [BUILD_DIR]
#
# The keys and the arrow are clicked through the X test extension at their places in the editor's
# design size, which the window has at start. PERIOD (default 256) is the server's period;
# PHRASE_SECONDS (default 6), STEP_SECONDS (default 1) and SETTLE_SECONDS (default 5, the pause
# before each reading) can be raised on a busy machine.
# Needs jackd2, xvfb-run, xdotool and python3.
set -eu
BUILD="$(cd "${1:-build}" && pwd)"
if [ -z "${VEROD_SESSION_MEMORY_SCREEN:-}" ]; then
    VEROD_SESSION_MEMORY_SCREEN=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" sh "$0" "$BUILD"
fi

APP="$BUILD/app/Verod Viduv Rerodo"
RENDER="$BUILD/tools/verod-render"
CLIENT="Verod Viduv Rerodo"
for tool in "$APP" "$RENDER" "$BUILD/tools/make-demo-bank"; do
    [ -x "$tool" ] || { echo "app-session-memory: no $tool" >&2; exit 1; }
done
[ -d "$BUILD/presets" ] || { echo "app-session-memory: no $BUILD/presets (build the factory_presets target)" >&2; exit 1; }
PHRASE_SECONDS="${PHRASE_SECONDS:-6}"
STEP="${STEP_SECONDS:-1}"
SETTLE="${SETTLE_SECONDS:-5}"
fail() {
    echo "app-session-memory: $*" >&2
    for log in "$WORK"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}

. "$(dirname "$0")/../../tools/jack-check/app-session.sh"
app_session memory
PRESET_COUNT="$(find "$BUILD/presets" -name '*.cvlp' | wc -l)"

status_mb() {
    kill -0 "$APP_PID" 2>/dev/null || fail "the app quit"
    awk -v field="$1:" '$1 == field { printf "%.1f", $2 / 1024 }' "/proc/$APP_PID/status"
}

# Page faults of the app's real-time threads (the JACK process thread and the render workers):
# minor and major together, summed over the threads with a real-time policy.
realtime_faults() {
    for stat in /proc/"$APP_PID"/task/*/stat; do
        sed 's/.*) //' "$stat" 2>/dev/null
    done | awk '$39 == 1 || $39 == 2 { faults += $8 + $10 } END { print faults + 0 }'
}

show() {
    printf '%-34s VmRSS %7s MB   VmHWM %7s MB   real-time threads'"'"' page faults %s\n' \
        "$1" "$(status_mb VmRSS)" "$(status_mb VmHWM)" "$(realtime_faults)"
}

# The idle resident by what holds it: the heap and anonymous mappings, the framework's and the
# graphics stack's libraries, fonts, and the rest of the mapped files.
breakdown() {
    awk '
        /^[0-9a-f]+-[0-9a-f]+ / {
            path = (NF >= 6) ? $6 : ""
            for (i = 7; i <= NF; ++i) path = path " " $i
            if (path == "[heap]") part = "heap ([heap])"
            else if (path == "") part = "anonymous mappings (large allocations, thread stacks, engine blocks)"
            else if (path ~ /^\[stack/) part = "main thread stack"
            else if (path ~ /dri|libLLVM|libgallium|libGL|libEGL|libglapi|libX|libxcb|libdrm/) part = "graphics: Mesa, LLVM, GL, X libraries"
            else if (path ~ /\.(ttf|otf|pfb)$|fontconfig|\/fonts\//) part = "font files"
            else if (path ~ /Verod Viduv Rerodo$/) part = "the app binary"
            else if (path ~ /\.so/) part = "other shared libraries"
            else if (path ~ /^\/(dev\/shm|memfd:)|jack/) part = "shared memory (JACK)"
            else part = "other mapped files"
            next
        }
        $1 == "Rss:" { rss[part] += $2 }
        END { for (p in rss) printf "  %8.1f MB  %s\n", rss[p] / 1024, p }' "/proc/$APP_PID/smaps" | sort -rn
}

geometry() {
    eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
}

# Presses the left button at the design's point ($1, $2) for $3 seconds.
hold() {
    xdotool mousemove --window "$WINDOW" $((BORDER + $1)) $((TOP + $2)) mousedown 1
    sleep "$3"
    xdotool mouseup 1
}

# The on-screen keyboard: 844 wide, centred at the editor's foot, keys 60 wide from note 48, the
# second octave 10 px right of the first; the point is the middle of each key's triangle.
key_x() {
    awk -v note="$1" 'BEGIN {
        split("0 0.5 1 1.5 2 3 3.5 4 4.5 5 5.5 6", pos, " ")
        offset = (int(note / 12) - 4) * 7 * 60 + pos[note % 12 + 1] * 60
        shift = (note < 60) ? -5 : 5
        print 190 + int(offset) + shift + 30
    }'
}
WHITE_Y=758
BLACK_Y=752
WHITE_KEYS="48 50 52 53 55 57 59 60 62 64 65 67 69 71"
PHRASE_KEY=61
# The top bar's arrow to the next preset.
NEXT_X=403
NEXT_Y=34

next_preset() {
    hold "$NEXT_X" "$NEXT_Y" 0.05
    sleep "$STEP"
}

play_preset() {
    hold "$(key_x $PHRASE_KEY)" "$BLACK_Y" "$PHRASE_SECONDS"
    sleep 0.5
    for note in $WHITE_KEYS; do
        hold "$(key_x "$note")" "$WHITE_Y" 0.4
    done
    sleep 1
}

start_jack "${PERIOD:-256}"

"$APP" >"$WORK/app.log" 2>&1 &
APP_PID=$!
PIDS="$PIDS $APP_PID"
wait_for_port "$CLIENT:out_" 60 "$APP_PID"
WINDOW="$(xdotool search --sync --name "^$CLIENT\$" | head -n 1)"
[ -n "$WINDOW" ] || fail "no window named \"$CLIENT\""
tries=0
until geometry && [ "$WIDTH" -ge 1224 ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 600 ] || fail "the window did not take the editor's size within a minute"
    sleep 0.1
done
BORDER=$(((WIDTH - 1224) / 2))
TOP=$((HEIGHT - BORDER - 800))
[ "$BORDER" -ge 0 ] && [ "$BORDER" -lt 20 ] || fail "the window is $WIDTH wide, not the editor's design size with a frame"
# The bank loads and the keys are built in the background.
sleep 10
sleep "$SETTLE"
show "idle after start"
echo "idle resident by what holds it (smaps Rss):"
breakdown

preset=1
while :; do
    play_preset
    [ "$preset" -lt "$PRESET_COUNT" ] || break
    next_preset
    preset=$((preset + 1))
done
sleep "$SETTLE"
show "after playing $PRESET_COUNT factory presets"

change=1
while [ "$change" -le 20 ]; do
    next_preset
    change=$((change + 1))
done
sleep "$SETTLE"
show "after 20 preset changes"

# 38 s at 120 BPM: the phrase key held for 8 s, the sample keys up and down one by one, three
# chords with a modifier, the phrase again for 10 s.
python3 - "$WORK/performance.mid" <<'PY'
import struct, sys
events = []  # (time in seconds, status, note)
def note(start, length, key):
    events.append((start, 0x90, key)); events.append((start + length, 0x80, key))
note(0.0, 8.0, 61)
whites = [48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71]
for i, key in enumerate(whites + whites[::-1]):
    note(8.5 + i * 0.5, 0.45, key)
for i, chord in enumerate([(48, 52, 55), (50, 53, 57), (52, 55, 59)]):
    for key in chord + (49,):
        note(23.0 + i * 1.5, 1.4, key)
note(27.5, 10.0, 61)
events.sort(key=lambda e: (e[0], e[1] == 0x90))
track, last = b"", 0
for time, status, key in events:
    tick = round(time * 960)  # 480 ticks a quarter at 120 BPM
    delta, last = tick - last, tick
    vlq = [delta & 0x7F]
    delta >>= 7
    while delta:
        vlq.insert(0, 0x80 | (delta & 0x7F)); delta >>= 7
    track += bytes(vlq) + bytes([status, key, 100])
track += b"\x00\xff\x2f\x00"
with open(sys.argv[1], "wb") as out:
    out.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track)
PY
/usr/bin/time -v "$RENDER" --midi "$WORK/performance.mid" --out "$WORK/performance.wav" --bank "$BANK" \
    --preset "$BUILD/presets/Phrases/Rising Arp.cvlp" --data-dir "$WORK/render-data" \
    >"$WORK/render.log" 2>"$WORK/render-time.log" || fail "verod-render failed"
awk -F': ' '/Maximum resident set size/ { printf "%-34s peak  %7.1f MB\n", "verod-render, \"Rising Arp\", 38 s", $2 / 1024 }' "$WORK/render-time.log"
