#!/bin/sh
# Prints the cycles a JACK server missed per minute with the stand-alone app on it, beside a
# trivial client (jack_simple_client's sine) on the same server, for each period, everything (the
# X server, the JACK server, both clients) sharing two cores as on a small laptop:
#
#   bench/App/jack-xruns.sh [BUILD_DIR] [SECONDS]
#
# SECONDS (60 by default) is each window. Each line: period, scheduling, missed cycles per minute
# of the sine client alone, of the app idle beside it, and of the app playing beside it, then the
# app's CPU time idle and playing (% of one core), then what a recording of the playing app
# right after its window held: the share of its 100 ms stretches that sounded, its gaps of
# digital silence cut into the sound, the periods in which the server's playback took the app's
# last block again (repeats) and the app's blocks it never took (lost), then the missed cycles
# per minute of the three windows again as the server's own log counts them.
# The cycles are counted by a client outside the server's graph (build/tools/jack-recorder -):
# the graph holds only the clients named. A cycle in which two clients are late is one missed
# cycle (the server reports it once for each). The server's log is the reference: it names each
# cycle that started before the last had finished ("Process error") and each time its own thread
# woke after the next cycle should have started ("JackTimedDriver::Process XRun").
# "Playing" is the scene of tools/jack-check/app-session.sh: a latched, looping phrase (the
# factory "Rising Arp" with loop and latch on) and sample keys pressed in turn over it; the sound
# check records it for 10 s with build/tools/jack-recorder. A server with the dummy back-end
# (48 kHz) and a HOME of its own, as in tools/jack-check/jack-check.sh; the app as a user starts
# it (its own LP_NUM_THREADS).
# CORES="0,1" (default) are the cores given to taskset; PERIODS="256 128" (default) the periods;
# SCHEDULING="realtime" (default), "plain" or both ("realtime plain").
# VISUALISER=stopped starts the app with its visualiser off (as the menu stores it).
# BUSY=idle keeps a busy loop at the lowest priority on each core, as app-session.sh says: the
# figures a machine whose cores never halt gives.
# SINE_PAIR=1 adds two last columns: missed cycles per minute with a second sine client beside
# the first, before the app starts, which shows what any second client costs on the machine, as
# the counter and as the server's log count them.
# The first line names the cores, the windows and how the machine's idle cores wait. The figures
# depend on the machine's load: run it on a quiet machine.
set -eu
. "$(dirname "$0")/../../tools/jack-check/app-session.sh"
BUILD="$(cd "${1:-build}" && pwd)"
SECONDS_EACH="${2:-60}"
CORES="${CORES:-0,1}"
on_cores_with_screen "$0" "$BUILD" "$SECONDS_EACH"
APP="$BUILD/app/Verod Viduv Rerodo"
RECORDER="$BUILD/tools/jack-recorder"
CLIENT="Verod Viduv Rerodo"
CHECK_SECONDS=10
fail() {
    echo "jack-xruns: $*" >&2
    exit 1
}

app_session bench
start_on_latched_phrase
start_busy_loops

# CPU time of process $1 so far, in clock ticks (user and system; the name in stat may hold spaces).
cpu_ticks() {
    sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

# Ticks $2 - $1 over SECONDS_EACH as a share of one core.
cpu_share() {
    awk -v ticks="$(($2 - $1))" -v seconds="$SECONDS_EACH" -v hz="$(getconf CLK_TCK)" \
        'BEGIN { printf "%.1f%%", 100 * ticks / hz / seconds }'
}

# Missed cycles per minute over SECONDS_EACH, counted outside the graph, then as the server's log
# counts them over the same window (its lines are written a moment after the cycle).
missed_per_minute() {
    from=$(wc -l <"$WORK/jackd.log")
    "$RECORDER" - "$SECONDS_EACH" </dev/null >"$WORK/count.txt" 2>/dev/null || fail "the xrun counter failed"
    sleep 0.2
    logged=$(tail -n +"$((from + 1))" "$WORK/jackd.log" | grep -c -e "Process error" -e "JackTimedDriver::Process XRun" || true)
    awk -v seconds="$SECONDS_EACH" -v logged="$logged" \
        '$1 == "missed" { printf "%d %d", $2 * 60 / seconds, logged * 60 / seconds }' "$WORK/count.txt"
}

# Records the app for CHECK_SECONDS; prints the share of it that sounded, its gaps, the periods
# played again and the blocks never played.
sound_check() {
    "$RECORDER" "$CLIENT" "$CHECK_SECONDS" </dev/null >"$WORK/recording.txt" 2>/dev/null || fail "the recorder failed"
    awk '$1 == "sounding" { sounding = $2 } $1 == "gaps" { gaps = $2 } $1 == "repeats" { repeats = $2 } $1 == "lost" { lost = $2 }
         END { printf "%d%% %d %d %d", sounding, gaps, repeats, lost }' "$WORK/recording.txt"
}

echo "cores $(taskset -pc $$ | sed 's/.*: //'), ${SECONDS_EACH} s windows, missed cycles a minute; $(idle_driver_line)"
echo "period scheduling sine-alone app-idle app-playing cpu-idle cpu-playing sounding gaps repeats lost log-sine-alone log-app-idle log-app-playing${SINE_PAIR:+ sine-pair log-sine-pair}"
for scheduling in ${SCHEDULING:-realtime}; do
    for period in ${PERIODS:-256 128}; do
        flag="-R"; [ "$scheduling" = plain ] && flag="-r"
        touch "$WORK/jackd.log"
        server_from=$(wc -l <"$WORK/jackd.log")
        start_jack "$period" "$flag"
        server=$SERVER_PID
        jack_simple_client >/dev/null 2>&1 &
        sine=$!; PIDS="$PIDS $sine"
        wait_for_port jack_simple_client:
        set -- $(missed_per_minute)
        alone=$1 alone_logged=$2
        pair=""
        if [ -n "${SINE_PAIR:-}" ]; then
            jack_simple_client "second sine" >/dev/null 2>&1 &
            second=$!
            wait_for_port "second sine:"
            pair=" $(missed_per_minute)"
            kill "$second"
            wait "$second" 2>/dev/null || true
        fi
        "$APP" >"$WORK/app.log" 2>&1 &
        app=$!; PIDS="$PIDS $app"
        wait_for_port "$CLIENT:out_"
        find_app_window
        wait_until_playable
        ticks0=$(cpu_ticks "$app")
        set -- $(missed_per_minute)
        idle=$1 idle_logged=$2
        ticks1=$(cpu_ticks "$app")
        start_playing_scene
        sleep 2
        ticks2=$(cpu_ticks "$app")
        set -- $(missed_per_minute)
        playing=$1 playing_logged=$2
        ticks3=$(cpu_ticks "$app")
        check=$(sound_check)
        stop_playing_scene
        echo "$period $scheduling $alone $idle $playing $(cpu_share "$ticks0" "$ticks1") $(cpu_share "$ticks2" "$ticks3") $check" \
            "$alone_logged $idle_logged $playing_logged$pair"
        for pid in $app $sine $server; do kill "$pid"; wait "$pid" 2>/dev/null || true; done
        # The server's log keeps what its real-time thread says in a ring of its own; lines lost there
        # are missing from the log's counts above.
        overruns=$(tail -n +"$((server_from + 1))" "$WORK/jackd.log" | grep "message buffer overruns!" || true)
        [ -z "$overruns" ] || echo "jack-xruns: the server lost lines of its log at $period frames ($overruns)" >&2
        PIDS="$(echo "$PIDS" | tr ' ' '\n' | grep -v -x -e "$app" -e "$sine" -e "$server" -e "$SCENE_PID" | tr '\n' ' ')"
    done
done
