#!/bin/sh
# Prints the stand-alone app's own memory over a playing session, and the peak of an offline
# render. Each reading is the app's proportional share (Pss: a page it shares with other processes
# counted in part), the part of that share which is JACK's shared memory (the segment the server
# maps and locks before any client starts: the server's memory, named apart), the app's anonymous
# memory, its VmRSS, and the page faults its real-time threads (the JACK process thread and the
# render workers, a thread that has ended no longer counted) and the JACK process thread alone have
# taken since they started:
#   1. a JACK server with the dummy back-end (48 kHz, PERIOD frames, real-time) and the app on a
#      virtual screen with a HOME of its own (the demo bank and the factory presets, as a first
#      start through scripts/run-app has them); a reading once the bank has loaded and the app has
#      stood idle, and the idle share broken down by what holds it (/proc/PID/smaps),
#   2. every factory preset played in turn, from the first the app loads: phrase key 61 (the
#      presets' phrase) held for PHRASE_SECONDS, then each of the fourteen sample keys clicked,
#      then the next preset through the top bar's arrow; a reading after the last,
#   3. 20 more preset changes through the same arrow, STEP_SECONDS apart; a reading,
#   4. a client started after the app (jack_simple_client) with its outputs connected to the
#      app's input ports, which the framework's JACK device registers and, once connected, hands
#      to the audio callback each period: buffers that lie past the app's own ports; the phrase
#      key held for PHRASE_SECONDS; a reading,
#   5. verod-render of a 38 s performance (the phrase held, then sample keys, chords and the phrase
#      again) with "Rising Arp" and the demo bank: its largest Pss and anonymous memory, read
#      every 0.1 s, and its peak resident (/usr/bin/time -v).
#
#   bench/App/app-session-memory.sh [BUILD_DIR]
#
# The keys and the arrow are clicked through the X test extension at their places in the editor's
# design size, which the window has at start. PERIOD (default 256) is the server's period;
# PHRASE_SECONDS (default 6), STEP_SECONDS (default 1) and SETTLE_SECONDS (default 5, the pause
# before each reading) can be raised on a busy machine.
# Needs jackd2 (with its example clients), xvfb-run, xdotool and python3.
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
    awk -v field="$1:" '$1 == field { printf "%.1f", $2 / 1024 }' "/proc/$APP_PID/status"
}

# Page faults of the app's real-time threads (the JACK process thread and the render workers):
# minor and major together, summed over the threads with a real-time policy; with the JACK
# process thread's own after a slash. That thread is the one real-time thread at idle (a render
# worker takes its policy with the first batch it runs), and lives as long as the app's client.
realtime_faults() {
    for stat in /proc/"$APP_PID"/task/*/stat; do
        printf '%s ' "$(basename "$(dirname "$stat")")"
        sed 's/.*) //' "$stat" 2>/dev/null
    done | awk -v audio="${AUDIO_THREAD:-}" '
        $40 == 1 || $40 == 2 { faults += $9 + $11 }
        $1 == audio { own = $9 + $11 }
        END { printf "%d / %s", faults, audio == "" ? "-" : own }'
}

# The JACK process thread, while it is the only real-time thread.
find_audio_thread() {
    AUDIO_THREAD="$(for stat in /proc/"$APP_PID"/task/*/stat; do
        printf '%s ' "$(basename "$(dirname "$stat")")"
        sed 's/.*) //' "$stat" 2>/dev/null
    done | awk '$40 == 1 || $40 == 2 { print $1 }')"
    [ "$(echo "$AUDIO_THREAD" | wc -w)" -eq 1 ] || fail "not one real-time thread at idle: $AUDIO_THREAD"
}

show() {
    kill -0 "$APP_PID" 2>/dev/null || fail "the app quit"
    memory_of "$APP_PID"
    printf '%-40s Pss %6s MB (JACK'"'"'s %5s)   anonymous %6s MB   VmRSS %6s MB   page faults: real-time threads / JACK process thread %s\n' \
        "$1" "$PSS" "$JACK_PSS" "$ANON" "$(status_mb VmRSS)" "$(realtime_faults)"
}

# The idle share by what holds it: the heap and anonymous mappings, the framework's and the
# graphics stack's libraries, fonts, JACK's shared memory and the rest of the mapped files; Pss
# and anonymous memory of each, and its resident size (a library's share falls as other processes
# map it: alone, the app would be charged its whole resident size).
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
            else if (path ~ /^\/dev\/shm\/jack/) part = "JACK'"'"'s shared memory (the server'"'"'s)"
            else if (path ~ /^\/(dev\/shm|memfd:)/) part = "other shared memory"
            else part = "other mapped files"
            next
        }
        $1 == "Pss:" { pss[part] += $2 }
        $1 == "Anonymous:" { anonymous[part] += $2 }
        $1 == "Rss:" { rss[part] += $2 }
        END { for (p in pss) printf "  Pss %7.1f MB   anonymous %7.1f MB   Rss %7.1f MB   %s\n",
                                    pss[p] / 1024, anonymous[p] / 1024, rss[p] / 1024, p }' \
        "/proc/$APP_PID/smaps" | sort -k2 -rn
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
find_audio_thread
show "idle after start"
echo "idle share by what holds it (smaps):"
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

# A client that comes after the app has its port buffers past the app's in JACK's segment.
jack_simple_client >"$WORK/simple-client.log" 2>&1 &
SIMPLE_PID=$!
PIDS="$PIDS $SIMPLE_PID"
wait_for_port jack_simple_client:output 10 "$SIMPLE_PID"
jack_connect jack_simple_client:output1 "$CLIENT:in_1" || fail "cannot connect to the app's input in_1"
jack_connect jack_simple_client:output2 "$CLIENT:in_2" || fail "cannot connect to the app's input in_2"
hold "$(key_x $PHRASE_KEY)" "$BLACK_Y" "$PHRASE_SECONDS"
sleep "$SETTLE"
show "a later client at the app's inputs"
kill "$SIMPLE_PID"
wait "$SIMPLE_PID" 2>/dev/null || true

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
    >"$WORK/render.log" 2>"$WORK/render-time.log" &
TIME_PID=$!
# The render is the child of time; its largest share and anonymous memory, read every 0.1 s.
RENDER_PID=""
LARGEST_PSS=0
LARGEST_ANON=0
while kill -0 "$TIME_PID" 2>/dev/null; do
    [ -n "$RENDER_PID" ] || RENDER_PID="$(pgrep -P "$TIME_PID" | head -n 1)"
    if [ -n "$RENDER_PID" ] && [ -r "/proc/$RENDER_PID/smaps_rollup" ]; then
        eval "$(awk -v pss="$LARGEST_PSS" -v anonymous="$LARGEST_ANON" '
            $1 == "Pss:" && $2 / 1024 > pss { pss = $2 / 1024 }
            $1 == "Anonymous:" && $2 / 1024 > anonymous { anonymous = $2 / 1024 }
            END { printf "LARGEST_PSS=%.1f LARGEST_ANON=%.1f\n", pss, anonymous }' "/proc/$RENDER_PID/smaps_rollup" 2>/dev/null)"
    fi
    sleep 0.1
done
wait "$TIME_PID" || fail "verod-render failed"
awk -F': ' -v pss="$LARGEST_PSS" -v anonymous="$LARGEST_ANON" '/Maximum resident set size/ {
    printf "%-40s largest Pss %6.1f MB   anonymous %6.1f MB   peak resident %6.1f MB\n",
        "verod-render, \"Rising Arp\", 38 s", pss, anonymous, $2 / 1024 }' "$WORK/render-time.log"
