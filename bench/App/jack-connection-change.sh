#!/bin/sh
# Plays the stand-alone app (a latched phrase through the delay, so it sounds without a break) on a
# JACK server with the dummy back-end and disconnects its second port from every port while it
# plays, then connects it again, as in a patchbay, and prints what the recording of the app's
# ports holds around each change (bench/App/connection-change.py):
#
#   bench/App/jack-connection-change.sh [BUILD_DIR] [RUNS]
#
# For each period in PERIODS (256 and 1024 frames by default) a run starts the server, the app
# and jack_rec, which records both ports, then disconnects "out_2" and connects it again CHANGES
# times (3 by default), two seconds apart. RUNS is 1 by default; CORES (0,1 by default) are the
# cores everything runs on; APP chooses another build of the app; RECORDINGS, when set, is a
# folder that keeps each recording (run-RUN-PERIOD.wav). Needs jackd2, jack_rec,
# jack_lsp, jack_connect, jack_disconnect, xvfb-run and xdotool.
set -eu
. "$(dirname "$0")/../../tools/jack-check/app-session.sh"
BUILD="$(cd "${1:-build}" && pwd)"
RUNS="${2:-1}"
case "$RUNS" in
    '' | *[!0-9]* | 0) echo "jack-connection-change: RUNS must be a whole number above 0, not \"$RUNS\"" >&2; exit 1 ;;
esac
CORES="${CORES:-0,1}"
on_cores_with_screen "$0" "$BUILD" "$RUNS"
CLIENT="Verod Viduv Rerodo"
APP="${APP:-$BUILD/app/$CLIENT}"
ANALYSE="$(cd "$(dirname "$0")" && pwd)/connection-change.py"
fail() {
    echo "jack-connection-change: $*" >&2
    exit 1
}
for tool in jack_rec jack_lsp jack_connect jack_disconnect; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done

PERIODS="${PERIODS:-256 1024}"
CHANGES="${CHANGES:-3}"
# Room for the JACK commands, which take several periods each at the longest.
SECONDS_RECORDED=$((CHANGES * 6 + 6))
echo "cores $CORES, load $(cut -d ' ' -f 1-3 /proc/loadavg); periods $PERIODS; $CHANGES disconnections of out_2, 2 s apart"
run=1
while [ "$run" -le "$RUNS" ]; do
    for period in $PERIODS; do
        app_session connection
        start_on_latched_phrase
        start_jack "$period"
        "$APP" >"$WORK/app.log" 2>&1 &
        app=$!
        PIDS="$PIDS $app"
        wait_for_port "$CLIENT:out_2" 60 "$app"
        find_app_window
        wait_until_playable
        xdotool mousemove --window "$WINDOW" "$PHRASE_X" "$PHRASE_Y" click 1
        sleep 2
        jack_rec -f "$WORK/ports.wav" -d "$SECONDS_RECORDED" -b 32 "$CLIENT:out_1" "$CLIENT:out_2" >"$WORK/rec.log" 2>&1 &
        recording=$!
        sleep 2
        change=0
        while [ "$change" -lt "$CHANGES" ]; do
            # The recorder's connection goes first and comes back first: it hears what the
            # playback hears, and the app's device restarts only once the last connection went
            # (or the first came back).
            jack_lsp -c "$CLIENT:out_2" | tail -n +2 | sed 's/^ *//' | sort >"$WORK/connections"
            head -n 1 "$WORK/connections" | grep -q '^jackrec:' || fail "jack_rec is not connected to \"$CLIENT:out_2\""
            [ -s "$WORK/connections" ] || fail "\"$CLIENT:out_2\" has no connections"
            while read -r other; do
                jack_disconnect "$CLIENT:out_2" "$other" || fail "jack_disconnect \"$CLIENT:out_2\" \"$other\" failed"
            done <"$WORK/connections"
            sleep 2
            while read -r other; do
                jack_connect "$CLIENT:out_2" "$other" || fail "jack_connect \"$CLIENT:out_2\" \"$other\" failed"
            done <"$WORK/connections"
            sleep 2
            change=$((change + 1))
        done
        wait "$recording" || true
        [ -s "$WORK/ports.wav" ] || fail "jack_rec recorded nothing: $(cat "$WORK/rec.log")"
        [ -z "${RECORDINGS:-}" ] || cp "$WORK/ports.wav" "$RECORDINGS/run-$run-$period.wav"
        kill -0 "$app" 2>/dev/null || fail "the app quit"
        echo "run $run, $period frames: load $(cut -d ' ' -f 1 /proc/loadavg)"
        python3 "$ANALYSE" "$WORK/ports.wav" "$period" | sed 's/^/  /'
        app_session_end
        trap - EXIT
    done
    run=$((run + 1))
done
