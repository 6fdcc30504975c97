#!/bin/sh
# Prints the JACK server's xruns per minute with the stand-alone app on it, beside a trivial
# client (jack_simple_client's sine) on the same server, for each period, everything (the X
# server, the JACK server, both clients) sharing two cores as on a small laptop:
#
#   bench/App/jack-xruns.sh [BUILD_DIR] [SECONDS]
#
# SECONDS (60 by default) is each window. Each line: period, scheduling, xruns/min of the sine
# client alone, of the app idle, and of the app holding a key, then the app's CPU time idle and
# holding a key (% of one core). A server with the dummy back-end (48 kHz) and a HOME of its own,
# as in tools/jack-check/jack-check.sh; the app as a user starts it (its own LP_NUM_THREADS).
# CORES="0,1" (default) are the cores given to taskset; PERIODS="256 128" (default) the periods;
# SCHEDULING="realtime" (default), "plain" or both ("realtime plain").
# VISUALISER=stopped starts the app with its visualiser off (as the menu stores it).
# SINE_PAIR=1 adds a last column: xruns/min with a second sine client beside the first, before the
# app starts, which shows what any second client costs on the machine.
# The figures depend on the machine's load: run it on a quiet machine.
set -eu
. "$(dirname "$0")/../../tools/jack-check/app-session.sh"
BUILD="$(cd "${1:-build}" && pwd)"
SECONDS_EACH="${2:-60}"
CORES="${CORES:-0,1}"
on_cores_with_screen "$0" "$BUILD" "$SECONDS_EACH"
APP="$BUILD/app/Verod Viduv Rerodo"
RECORDER="$BUILD/tools/jack-recorder"
CLIENT="Verod Viduv Rerodo"
fail() {
    echo "jack-xruns: $*" >&2
    exit 1
}

app_session bench

# CPU time of process $1 so far, in clock ticks (user and system; the name in stat may hold spaces).
cpu_ticks() {
    sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

# Ticks $2 - $1 over SECONDS_EACH as a share of one core.
cpu_share() {
    awk -v ticks="$(($2 - $1))" -v seconds="$SECONDS_EACH" -v hz="$(getconf CLK_TCK)" \
        'BEGIN { printf "%.1f%%", 100 * ticks / hz / seconds }'
}

# xruns per minute over SECONDS_EACH while recording the ports of client $1 (a key held when $2 is set).
xruns_per_minute() {
    marks="$WORK/marks"; rm -f "$marks"; mkfifo "$marks"
    "$RECORDER" "$1" "$SECONDS_EACH" <"$marks" >"$WORK/recording.txt" 2>/dev/null &
    recorder=$!
    exec 3>"$marks"
    if [ -n "${2:-}" ]; then
        sleep 0.5
        xdotool mousemove --window "$WINDOW" "$KEY_X" "$KEY_Y" mousedown 1
        sleep "$SECONDS_EACH"
        xdotool mouseup 1
    fi
    exec 3>&-
    wait "$recorder"
    awk -v seconds="$SECONDS_EACH" '$1 == "xruns" { printf "%d", $2 * 60 / seconds }' "$WORK/recording.txt"
}

echo "cores $(taskset -pc $$ | sed 's/.*: //'), ${SECONDS_EACH} s windows"
echo "period scheduling sine-alone app-idle app-playing cpu-idle cpu-playing${SINE_PAIR:+ sine-pair}"
for scheduling in ${SCHEDULING:-realtime}; do
    for period in ${PERIODS:-256 128}; do
        flag="-R"; [ "$scheduling" = plain ] && flag="-r"
        start_jack "$period" "$flag"
        server=$SERVER_PID
        jack_simple_client >/dev/null 2>&1 &
        sine=$!; PIDS="$PIDS $sine"
        wait_for_port jack_simple_client:
        alone=$(xruns_per_minute jack_simple_client)
        pair=""
        if [ -n "${SINE_PAIR:-}" ]; then
            jack_simple_client "second sine" >/dev/null 2>&1 &
            second=$!
            wait_for_port "second sine:"
            pair=" $(xruns_per_minute "second sine")"
            kill "$second"
            wait "$second" 2>/dev/null || true
        fi
        "$APP" >"$WORK/app.log" 2>&1 &
        app=$!; PIDS="$PIDS $app"
        wait_for_port "$CLIENT:out_"
        find_app_window
        sleep 5
        ticks0=$(cpu_ticks "$app")
        idle=$(xruns_per_minute "$CLIENT")
        ticks1=$(cpu_ticks "$app")
        playing=$(xruns_per_minute "$CLIENT" key)
        ticks2=$(cpu_ticks "$app")
        echo "$period $scheduling $alone $idle $playing $(cpu_share "$ticks0" "$ticks1") $(cpu_share "$ticks1" "$ticks2")$pair"
        for pid in $app $sine $server; do kill "$pid"; wait "$pid" 2>/dev/null || true; done
        PIDS=""
    done
done
