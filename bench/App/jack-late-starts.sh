#!/bin/sh
# Traces the scheduler while the stand-alone app plays (the scene of bench/App/jack-xruns.sh: a
# latched phrase and sample keys over it) on a JACK server beside jack_simple_client, everything
# on two cores as in bench/App/jack-xruns.sh, and prints how late each real-time thread of the
# server and of both clients started after it was woken, and, for every start later than half a
# millisecond, whether it waited on the core it was woken on or was moved to the other one, and
# what that core ran just before:
#
#   bench/App/jack-late-starts.sh [BUILD_DIR] [SECONDS]
#
# SECONDS (30 by default) is the length of the trace; PERIOD (256 by default) the server's period;
# BUSY=idle keeps a lowest-priority busy loop on each core (see tools/jack-check/app-session.sh).
# Needs perf and root. The figures depend on the machine's load: run it on a quiet machine.
set -eu
. "$(dirname "$0")/../../tools/jack-check/app-session.sh"
BUILD="$(cd "${1:-build}" && pwd)"
SECONDS_EACH="${2:-30}"
CORES="${CORES:-0,1}"
on_cores_with_screen "$0" "$BUILD" "$SECONDS_EACH"
CLIENT="Verod Viduv Rerodo"
fail() {
    echo "jack-late-starts: $*" >&2
    exit 1
}
command -v perf >/dev/null || fail "perf is not installed (scripts/install-deps installs it)"
app_session late
start_on_latched_phrase
start_busy_loops

# The real-time threads of process $1, one "tid name" a line.
realtime_threads() {
    for task in /proc/"$1"/task/*; do
        policy=$(sed 's/^.*) //' "$task/stat" | awk '{ print $39 }')
        [ "$policy" = 1 ] || [ "$policy" = 2 ] || continue
        echo "${task##*/} $2"
    done
}

start_jack "${PERIOD:-256}" -R
jack_simple_client >/dev/null 2>&1 &
sine=$!
PIDS="$PIDS $sine"
wait_for_port jack_simple_client:
"$BUILD/app/$CLIENT" >"$WORK/app.log" 2>&1 &
app=$!
PIDS="$PIDS $app"
wait_for_port "$CLIENT:out_"
find_app_window
wait_until_playable
start_playing_scene
sleep 2
{
    realtime_threads "$SERVER_PID" server
    realtime_threads "$app" app
    realtime_threads "$sine" sine
} >"$WORK/threads"
perf record -q -o "$WORK/trace.data" -C "$CORES" -e sched:sched_switch -e sched:sched_wakeup -- sleep "$SECONDS_EACH" >/dev/null 2>&1 \
    || fail "perf could not trace the scheduler"
stop_playing_scene
perf script -i "$WORK/trace.data" -F tid,cpu,time,event,trace 2>/dev/null >"$WORK/trace.txt"
echo "period ${PERIOD:-256}, cores $CORES, ${SECONDS_EACH} s traced; $(idle_driver_line)"
python3 "$(dirname "$0")/late-starts.py" "$WORK/threads" "$WORK/trace.txt"
