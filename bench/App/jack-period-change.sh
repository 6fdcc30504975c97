#!/bin/sh
# Plays the stand-alone app (a latched phrase through the delay, so it sounds without a break) on a
# JACK server with the dummy back-end, changes the server's period while it plays, as PipeWire's
# JACK does when another program asks for another quantum, and prints what the recording of the
# app's ports holds around the changes:
#
#   bench/App/jack-period-change.sh [BUILD_DIR] [RUNS]
#
# Each run starts the server at 256 frames and goes 256 -> 128 -> 1024 -> 64 -> 4096 -> 8192 -> 256
# (or to the periods in PERIODS) with jack_bufsize, three seconds apart, while jack_rec records
# both ports (22 s) beside the port of jack-period-marker, which holds the server's period at
# every frame, and jack-recorder counts the server's xrun reports and its gaps. Per run: those,
# and the zero runs, dropouts, fades, steps and repeated blocks of bench/App/period-change.py,
# each change stamped where the recording shows the server switched. RUNS is 3 by default; CORES
# (0,1 by default) are the cores everything runs on; RECORDINGS, when set, is a folder that keeps
# each run's recording (the app's two ports, then the period). Needs jackd2, jack_rec,
# jack_bufsize, xvfb-run and xdotool.
set -eu
. "$(dirname "$0")/../../tools/jack-check/app-session.sh"
BUILD="$(cd "${1:-build}" && pwd)"
RUNS="${2:-3}"
case "$RUNS" in
    '' | *[!0-9]* | 0) echo "jack-period-change: RUNS must be a whole number above 0, not \"$RUNS\"" >&2; exit 1 ;;
esac
CORES="${CORES:-0,1}"
on_cores_with_screen "$0" "$BUILD" "$RUNS"
CLIENT="Verod Viduv Rerodo"
ANALYSE="$(cd "$(dirname "$0")" && pwd)/period-change.py"
fail() {
    echo "jack-period-change: $*" >&2
    exit 1
}
for tool in jack_rec jack_bufsize; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[ -x "$BUILD/tools/jack-period-marker" ] || fail "$BUILD/tools/jack-period-marker is not built"

PERIODS="${PERIODS:-128 1024 64 4096 8192 256}"
echo "cores $CORES, load $(cut -d ' ' -f 1-3 /proc/loadavg); periods 256 -> $(echo $PERIODS | sed 's/ / -> /g'), 3 s apart"
run=1
while [ "$run" -le "$RUNS" ]; do
    app_session period
    start_on_latched_phrase
    start_jack 256
    "$BUILD/app/$CLIENT" >"$WORK/app.log" 2>&1 &
    app=$!
    PIDS="$PIDS $app"
    wait_for_port "$CLIENT:out_" 60 "$app"
    find_app_window
    wait_until_playable
    # The server's period is recorded beside the app's ports, so a change is stamped in the
    # cycle the server ran it in, however late after jack_bufsize asked for it.
    "$BUILD/tools/jack-period-marker" 60 >"$WORK/marker.log" 2>&1 &
    marker=$!
    PIDS="$PIDS $marker"
    wait_for_port verod-period-marker:period 10
    # The latched phrase only: no key comes or goes during the recording.
    xdotool mousemove --window "$WINDOW" "$PHRASE_X" "$PHRASE_Y" click 1
    sleep 2
    jack_rec -f "$WORK/ports.wav" -d 22 -b 32 "$CLIENT:out_1" "$CLIENT:out_2" verod-period-marker:period \
        >"$WORK/rec.log" 2>&1 &
    recording=$!
    "$BUILD/tools/jack-recorder" "$CLIENT" 22 </dev/null >"$WORK/levels.txt" 2>"$WORK/levels.log" &
    levels=$!
    sleep 2
    for period in $PERIODS; do
        jack_bufsize "$period" >/dev/null 2>&1 || fail "jack_bufsize $period failed"
        sleep 3
    done
    wait "$levels" || fail "jack-recorder failed: $(cat "$WORK/levels.log")"
    wait "$recording" || true
    [ -s "$WORK/ports.wav" ] || fail "jack_rec recorded nothing: $(cat "$WORK/rec.log")"
    [ -z "${RECORDINGS:-}" ] || cp "$WORK/ports.wav" "$RECORDINGS/run-$run.wav"
    kill -0 "$app" 2>/dev/null || fail "the app quit"
    echo "run $run: load $(cut -d ' ' -f 1 /proc/loadavg), xruns $(awk '$1 == "xruns" { print $2 }' "$WORK/levels.txt"), sounding $(awk '$1 == "sounding" { print $2 }' "$WORK/levels.txt")%, jack-recorder's gaps $(awk '$1 == "gaps" { print $2 }' "$WORK/levels.txt")"
    python3 "$ANALYSE" --period-channel "$WORK/ports.wav" 64 128 256 1024 4096 8192 | sed 's/^/  /'
    app_session_end
    trap - EXIT
    run=$((run + 1))
done
