#!/bin/sh
# Prints how often the stand-alone app's threads wake, per thread name and in all, counted from
# /proc: the growth of voluntary_ctxt_switches (the thread slept and was woken) and of
# nonvoluntary_ctxt_switches (it was preempted) of every thread over a window of SECONDS.
#
#   bench/App/app-wakeups.sh [BUILD_DIR] [SECONDS]
#
# SECONDS defaults to 20. SCENES chooses what is measured, in order (default "idle"):
#   idle          no audio device at all (no JACK server, no sound card), the visualiser running
#   jack-idle     on a JACK server with the dummy back-end (48 kHz, PERIOD frames, default 256),
#                 no key pressed
#   jack-playing  the same, a key of the editor's keyboard held down through the window
# Each scene starts the app afresh on a virtual screen with a HOME of its own (the demo bank and
# the factory presets, as a first start through scripts/run-app has them) and waits SETTLE_SECONDS
# (default 8) before counting. VISUALISER=stopped starts the app with its visualiser off.
# Each line: scene, thread name, threads of that name, wakes/s (voluntary), preemptions/s, both;
# then the scene's sum over all threads. A thread that ends inside the window is not counted.
# Needs xvfb-run; the JACK scenes need jackd2 and xdotool. Run it on a quiet machine: a busy one
# adds preemptions.
set -eu
BUILD="$(cd "${1:-build}" && pwd)"
WINDOW_SECONDS="${2:-20}"
case "$WINDOW_SECONDS" in
    '' | *[!0-9]* | 0) echo "app-wakeups: SECONDS must be a whole number above 0, not \"$WINDOW_SECONDS\"" >&2; exit 1 ;;
esac
for scene in ${SCENES:-idle}; do
    case "$scene" in
        idle | jack-idle | jack-playing) ;;
        *) echo "app-wakeups: unknown scene \"$scene\" (idle, jack-idle, jack-playing)" >&2; exit 1 ;;
    esac
done
if [ -z "${VEROD_APP_WAKEUPS_SCREEN:-}" ]; then
    VEROD_APP_WAKEUPS_SCREEN=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" sh "$0" "$BUILD" "$WINDOW_SECONDS"
fi

APP="$BUILD/app/Verod Viduv Rerodo"
[ -x "$APP" ] || { echo "app-wakeups: no app at $APP" >&2; exit 1; }
CLIENT="Verod Viduv Rerodo"
SETTLE="${SETTLE_SECONDS:-8}"
fail() {
    echo "app-wakeups: $*" >&2
    exit 1
}

. "$(dirname "$0")/../../tools/jack-check/app-session.sh"
app_session wakeups

# One line per thread of process $1: id, voluntary and nonvoluntary switches so far, name.
snapshot() {
    for task in /proc/"$1"/task/*; do
        # The main thread runs the message loop; other unnamed threads carry the process's name.
        name="$(cat "$task/comm" 2>/dev/null)"
        [ "${task##*/}" = "$1" ] && name="message thread"
        awk -v tid="${task##*/}" -v name="$name" '
            $1 == "voluntary_ctxt_switches:" { voluntary = $2 }
            $1 == "nonvoluntary_ctxt_switches:" { preempted = $2 }
            END { if (voluntary != "") printf "%s\t%s\t%s\t%s\n", tid, voluntary, preempted, name }' \
            "$task/status" 2>/dev/null || true
    done
}

# Prints the rates per thread name between two snapshots, largest first, then the sum.
report() {
    awk -F '\t' -v scene="$1" -v seconds="$WINDOW_SECONDS" '
        FNR == NR { before[$1] = $2 + 0; beforePreempted[$1] = $3 + 0; next }
        {
            # A thread born inside the window counts from zero.
            woke[$4] += $2 - before[$1]; preempted[$4] += $3 - beforePreempted[$1]; threads[$4]++
        }
        END {
            for (name in woke) {
                printf "%s\t%s\t%d\t%.1f\t%.1f\t%.1f\n", scene, name, threads[name], woke[name] / seconds,
                    preempted[name] / seconds, (woke[name] + preempted[name]) / seconds
                allWoke += woke[name]; allPreempted += preempted[name]; allThreads += threads[name]
            }
            printf "%s\tall\t%d\t%.1f\t%.1f\t%.1f\n", scene, allThreads, allWoke / seconds,
                allPreempted / seconds, (allWoke + allPreempted) / seconds > "/dev/stderr"
        }' "$2" "$3" | sort -t "$(printf '\t')" -k6,6 -g -r
}

printf 'scene\tthread\tthreads\twakes/s\tpreempted/s\tboth/s\n'
for scene in ${SCENES:-idle}; do
    server=""
    if [ "$scene" != idle ]; then
        start_jack "${PERIOD:-256}"
        server=$SERVER_PID
    fi
    "$APP" >"$WORK/app.log" 2>&1 &
    app=$!; PIDS="$app $PIDS"
    if [ -n "$server" ]; then
        wait_for_port "$CLIENT:out_"
    fi
    sleep "$SETTLE"
    kill -0 "$app" 2>/dev/null || { echo "app-wakeups: the app stopped" >&2; tail -n 20 "$WORK/app.log" >&2; exit 1; }
    if [ "$scene" = jack-playing ]; then
        window="$(xdotool search --sync --name "^$CLIENT\$" | head -n 1)"
        eval "$(xdotool getwindowgeometry --shell "$window")"
        # A key right of the keyboard's middle (see tools/jack-check/jack-check.sh for a search).
        xdotool mousemove --window "$window" $((WIDTH / 2 + 32)) $((HEIGHT - 40)) mousedown 1
        sleep 1
    fi
    snapshot "$app" >"$WORK/before"
    sleep "$WINDOW_SECONDS"
    snapshot "$app" >"$WORK/after"
    [ "$scene" = jack-playing ] && xdotool mouseup 1
    report "$scene" "$WORK/before" "$WORK/after" 2>"$WORK/sum"
    cat "$WORK/sum"
    for pid in $PIDS; do kill "$pid"; wait "$pid" 2>/dev/null || true; done
    PIDS=""
done
