#!/bin/sh
# Plays the stand-alone app on a real JACK server and checks what comes out of its ports:
#   1. starts a JACK server with the dummy back-end (48 kHz) and a single playback port, under a
#      name and a HOME of its own,
#   2. starts the app on a virtual screen, waits for its port, which must carry the product's name
#      and be the only one,
#   3. holds a key of the editor's keyboard (a mouse press through the X test extension) while
#      jack-recorder records the app's ports: silence before the press, sound after it,
#   4. stops the server, checks that the app still runs and shows its line about the lost output,
#      starts a server with two playback ports, waits for the app to come back by itself, and
#      plays again; while the key is held the app's second port loses every connection, as in a
#      patchbay: the note sounds on, on one port, from the disconnection until the key is
#      released, but for the drop-out of a few periods the device's restart makes; with the
#      connection back the app plays again,
#   5. plays once more and doubles the server's period with jack_bufsize while the key is held, as
#      PipeWire's JACK does when another program asks for another quantum: the note sounds on.
# Xruns are counted and reported, never a reason to fail: the machine's load decides them.
#
#   tools/jack-check/jack-check.sh [BUILD_DIR]
#
# JACK_PERIOD sets the server's period (256 frames by default). The window's pictures go to
# snapshots/jack/ under the build directory. Needs jackd2, xvfb-run, xdotool and ImageMagick.
set -eu
BUILD="$(cd "${1:-build}" && pwd)"
if [ -z "${VEROD_JACK_CHECK_SCREEN:-}" ]; then
    VEROD_JACK_CHECK_SCREEN=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" sh "$0" "$BUILD"
fi

APP="$BUILD/app/Verod Viduv Rerodo"
RECORDER="$BUILD/tools/jack-recorder"
CLIENT="Verod Viduv Rerodo"
PERIOD="${JACK_PERIOD:-256}"
SNAPSHOTS="$BUILD/snapshots/jack"
mkdir -p "$SNAPSHOTS"

fail() {
    echo "jack-check: $*" >&2
    for log in "$WORK"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}

. "$(dirname "$0")/app-session.sh"
app_session check
APP_PID=""

stop_server() {
    kill "$SERVER_PID"
    wait "$SERVER_PID" 2>/dev/null || true
    PIDS="$APP_PID"
}

# Writes a mark to the recorder. A recorder that quit would end this script through SIGPIPE,
# silently: say so, with its log, instead.
mark() {
    ( trap '' PIPE; echo "$1" >&3 ) 2>/dev/null || fail "the recorder quit before the $1 mark ($label)"
}

# Holds a key of the editor's keyboard for two seconds while recording, and checks the recording:
# the second before the press silent, the four seconds after it sounding. With a command as $2
# (change_period or disconnect_port), it runs half a second into the press and marks the moments
# after which the note must still sound; the key is released a second after it returns. The
# demo bank's note lasts about two and a half seconds, and a loaded machine takes a while to run
# the JACK commands: a change must be quick.
play_and_check() {
    label=$1
    change=${2:-}
    marks="$WORK/marks-$label"
    result="$WORK/recording-$label.txt"
    mkfifo "$marks"
    "$RECORDER" "$CLIENT" 8 <"$marks" >"$result" 2>"$WORK/recorder-$label.log" &
    recorder=$!
    exec 3>"$marks"
    sleep 1.5
    mark press
    # The key goes down only once the recorder has taken the mark.
    tries=0
    until grep -q "^marked press" "$WORK/recorder-$label.log"; do
        tries=$((tries + 1))
        [ "$tries" -lt 500 ] || fail "the recorder took no mark ($label)"
        sleep 0.02
    done
    xdotool mousemove --window "$WINDOW" "$KEY_X" "$KEY_Y" mousedown 1
    if [ -n "$change" ]; then
        sleep 0.5
        $change
        sleep 1
    else
        sleep 2
    fi
    xdotool mouseup 1
    mark release
    exec 3>&-
    wait "$recorder" || fail "the recorder failed ($label)"
    cat "$result" | sed "s/^/  $label: /"
    grep -q "^port $CLIENT:out_1\$" "$result" || fail "no port \"$CLIENT:out_1\" recorded ($label)"
    awk -v label="$label" -v quiet="$LONGEST_DROPOUT_MS" '
        $1 == "mark" && $2 == "press" {
            found = 1
            if ($4 > -70) { print "sound before the key was pressed (" label ": " $4 " dBFS)"; bad = 1 }
            if ($5 < -40) { print "no sound after the key was pressed (" label ": " $5 " dBFS)"; bad = 1 }
        }
        $1 == "mark" && $2 != "press" && $2 != "release" && $5 < -40 { print "no sound after the " $2 " mark (" label ": " $5 " dBFS)"; bad = 1 }
        $1 == "mark" && $2 == "disconnected" && $6 > quiet { print "the note stopped for " $6 " ms between the disconnection and the release (" label ")"; bad = 1 }
        END { if (! found) print "no press was marked (" label ")"; exit (bad || ! found) }' "$result" >&2 \
        || fail "the recording does not hold the note ($label)"
    XRUNS="$XRUNS $label=$(awk '$1 == "xruns" { print $2 }' "$result")"
    kill -0 "$APP_PID" 2>/dev/null || fail "the app quit ($label)"
}

# The server's period changes; the note must sound from a second later on, once the app has
# prepared for it.
change_period() {
    jack_bufsize "$NEW_PERIOD" >/dev/null 2>&1 || fail "jack_bufsize $NEW_PERIOD failed ($label)"
    sleep 1
    mark changed
}

# The app's second port loses every connection (the playback's and the recorder's) while the key
# is held, as in a patchbay, so the app plays on one port: the note sounds on, from the mark,
# taken before the first connection goes, to the release.
disconnect_port() {
    port="$CLIENT:out_2"
    jack_lsp -c "$port" | tail -n +2 | sed 's/^ *//' >"$WORK/connections"
    [ -s "$WORK/connections" ] || fail "\"$port\" has no connections ($label)"
    mark disconnected
    while read -r other; do
        jack_disconnect "$port" "$other" || fail "jack_disconnect \"$port\" \"$other\" failed ($label)"
    done <"$WORK/connections"
    sleep 0.3
}

# Finds the key nearest the middle of the editor's keyboard, which runs along the bottom of the
# window: the widest run of near-white pixels in a row a little above the bottom edge.
find_key() {
    tries=0
    until find_key_once; do
        tries=$((tries + 1))
        if [ "$tries" -ge 40 ]; then
            cp "$WORK/screen.png" "$SNAPSHOTS/no-key-found.png"
            fail "no key of the editor's keyboard found near the bottom of the window"
        fi
        sleep 1
    done
}

# The editor draws a while after the window appears, longer on a busy machine.
find_key_once() {
    eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
    import -window root "$WORK/screen.png"
    for above in 40 30 50; do
        KEY_Y=$((HEIGHT - above))
        KEY_X="$(convert "$WORK/screen.png" -crop "${WIDTH}x1+$X+$((Y + KEY_Y))" -colorspace gray -threshold 92% txt:- \
            | awk -v middle=$((WIDTH / 2)) '
                NR > 1 {
                    split($1, at, ","); x = at[1]
                    if ($0 ~ /#FFFFFF/) { if (start < 0) start = x; end = x }
                    else { consider(); start = -1 }
                }
                function consider() {
                    if (start >= 0 && end - start >= 12) {
                        centre = int((start + end) / 2); distance = centre - middle
                        if (distance < 0) distance = -distance
                        if (best == "" || distance < bestDistance) { best = centre; bestDistance = distance }
                    }
                }
                BEGIN { start = -1 }
                END { consider(); print best }')"
        [ -n "$KEY_X" ] && return 0
    done
    return 1
}

XRUNS=""
# The longest the note may stop while the app's device restarts for a connection change: the
# cycles the preparation holds, a few periods, more on a loaded machine.
LONGEST_DROPOUT_MS="${LONGEST_DROPOUT_MS:-250}"
# The app starts with one output port: its stereo sound folded into it.
PLAYBACK_PORTS=1
start_jack "$PERIOD"
"$APP" >"$WORK/app.log" 2>&1 &
APP_PID=$!
PIDS="$PIDS $APP_PID"
wait_for_port "$CLIENT:out_" 60 "$APP_PID"
WINDOW="$(xdotool search --sync --name "^$CLIENT\$" | head -n 1)"
[ -n "$WINDOW" ] || fail "no window named \"$CLIENT\""
find_key
# The bank loads in the background after the ports appear.
sleep 2
play_and_check first
grep -q "^port $CLIENT:out_2\$" "$WORK/recording-first.txt" && fail "the app has a second port on a server with one playback port"

PLAYING_HEIGHT=$HEIGHT
stop_server
# The line that says the output was lost takes room of its own above the editor. The app looks
# at its device twice a second; a loaded machine may take longer to draw the line.
tenths=0
while :; do
    sleep 0.1
    tenths=$((tenths + 1))
    kill -0 "$APP_PID" 2>/dev/null || fail "the app quit when the server stopped"
    eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
    [ "$HEIGHT" -le "$PLAYING_HEIGHT" ] || break
    [ "$tenths" -lt 150 ] || { import -window root "$SNAPSHOTS/server-stopped.png"; fail "the window shows no line about the lost output 15 s after the server stopped"; }
done
LINE_AFTER="$((tenths / 10)).$((tenths % 10)) s"
sleep 1
kill -0 "$APP_PID" 2>/dev/null || fail "the app quit when the server stopped"
import -window root "$SNAPSHOTS/server-stopped.png"

PLAYBACK_PORTS=2
start_jack "$PERIOD"
# The app looks for the server every two seconds.
wait_for_port "$CLIENT:out_2" 20 "$APP_PID"
sleep 2
play_and_check second disconnect_port
DROPOUT="$(awk '$1 == "mark" && $2 == "disconnected" { print $6 }' "$WORK/recording-second.txt") ms"
# The playback's connection comes back (the next recorder connects its own): the app plays on both.
jack_connect "$CLIENT:out_2" system:playback_2 || fail "jack_connect \"$CLIENT:out_2\" system:playback_2 failed"
play_and_check reconnected
import -window root "$SNAPSHOTS/server-back.png"
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
[ "$HEIGHT" -eq "$PLAYING_HEIGHT" ] || fail "the line about the lost output stays after the server came back"
sleep 1
NEW_PERIOD=$((PERIOD * 2))
play_and_check period change_period

echo "jack-check: the app played on JACK ($PERIOD frames at 48 kHz) with one port, after the server restarted with two and one of them was disconnected (the note stopped for at most $DROPOUT) and connected again, and on after a change to $((PERIOD * 2)) frames; the line about the lost output after $LINE_AFTER; xruns:$XRUNS"
