#!/bin/sh
# The stand-alone app's CPU on a virtual screen, as a share of one core, with the visualiser
# running and with it stopped: starts the app with a home of its own (the demo bank, and
# "render_gl" stored as asked), lets it settle, then reads the process's and its threads' CPU
# time from /proc over the measuring time. Without a sound card nothing calls the processor, so
# by default this is the editor alone.
#
#   bench/UI/Layout/app-cpu.sh [BUILD_DIR] [SECONDS]
#
# AUDIO=jack runs the app on a JACK server of its own with the dummy back-end (48 kHz, 256
# frames, as tools/jack-check/jack-check.sh does) and measures each visualiser state twice: idle
# on the server, and playing, a key of the editor's keyboard struck every half second (a mouse
# press through the X test extension). Needs jackd2 and xdotool.
# LP_NUM_THREADS (default: Mesa's own choice, one per core) sets the software renderer's threads.
set -eu
BUILD="${1:-build}"
SECONDS_MEASURED="${2:-30}"
AUDIO="${AUDIO:-none}"
APP="$BUILD/app/Verod Viduv Rerodo"
[ -x "$APP" ] || { echo "no app at $APP" >&2; exit 1; }
case "$AUDIO" in none|jack) ;; *) echo "AUDIO must be none or jack" >&2; exit 1 ;; esac

measure() {
    visualiser=$1
    home="$(mktemp -d)"
    data="$home/.config/Roroze Audio/Verod Viduv Rerodo"
    mkdir -p "$data/Content/Kits"
    "$BUILD/tools/make-demo-bank" "$data/Content/Kits/Demo Voices.sbe" >/dev/null
    # The preferences tree in the framework's binary form: type "preferences", one property.
    if [ "$visualiser" = stopped ]; then
        printf 'preferences\000\001\001render_gl\000\001\001\003\000' > "$data/settings.pref"
    fi
    inner="$home/measure.sh"
    cat > "$inner" <<'INNER_EOF'
#!/bin/sh
CLIENT="Verod Viduv Rerodo"
SERVER=""
if [ "$AUDIO" = jack ]; then
    export JACK_DEFAULT_SERVER="verod-cpu-$$"
    export JACK_NO_AUDIO_RESERVATION=1
    jackd -n "$JACK_DEFAULT_SERVER" -R -d dummy -r 48000 -p 256 >"$HOME/jackd.log" 2>&1 &
    SERVER=$!
    tries=0
    until timeout 5 jack_lsp >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || { echo "the JACK server did not start" >&2; exit 1; }
        sleep 0.1
    done
fi
"$APP" >"$HOME/app.log" 2>&1 &
pid=$!
stop_all() { for p in $pid $SERVER; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; }
trap stop_all EXIT
if [ "$AUDIO" = jack ]; then
    tries=0
    until timeout 5 jack_lsp 2>/dev/null | grep -q "^$CLIENT:out_"; do
        tries=$((tries + 1))
        [ "$tries" -lt 600 ] || { echo "no ports of \"$CLIENT\" after a minute" >&2; exit 1; }
        sleep 0.1
    done
    WINDOW="$(xdotool search --sync --name "^$CLIENT\$" | head -n 1)"
fi
sleep 8
kill -0 "$pid" || { echo "the app is no longer running" >&2; exit 1; }
ticks=$(getconf CLK_TCK)
# utime and stime are fields 14 and 15 of stat; the name in field 2 may hold spaces.
cpu() { sed 's/.*) //' "$1" | awk '{ print $12 + $13 }'; }
snapshot() { for t in /proc/$pid/task/*; do echo "$(cat "$t/comm" | tr ' ' '_') $(cpu "$t/stat")"; done; }

# Measures over SECONDS_MEASURED and prints one line for the case named $1.
measure_case() {
    before_total=$(cpu /proc/$pid/stat); snapshot > "$HOME/before"
    sleep "$SECONDS_MEASURED"
    after_total=$(cpu /proc/$pid/stat); snapshot > "$HOME/after"
    awk -v a="$after_total" -v b="$before_total" -v s="$SECONDS_MEASURED" -v t="$ticks" -v c="$1" \
        'BEGIN { printf "%-30s %6.1f %% of one core", c, (a - b) / t / s * 100 }'
    # Per thread name, numbered renderer threads together.
    awk -v s="$SECONDS_MEASURED" -v t="$ticks" '
        { name = $1; sub(/-[0-9]+$/, "", name) }
        FNR == NR { before[name] += $2; next }
        { after[name] += $2 }
        END { for (n in after) { p = (after[n] - before[n]) / t / s * 100; if (p >= 0.5) printf "%s %.1f\n", n, p } }' \
        "$HOME/before" "$HOME/after" | sort -k2 -nr | head -4 | awk 'BEGIN { printf "  (" } { printf "%s%s %s", (NR > 1 ? ", " : ""), $1, $2 } END { print ")" }'
}

if [ "$AUDIO" != jack ]; then
    measure_case "visualiser $VISUALISER"
    exit 0
fi
measure_case "visualiser $VISUALISER, idle"
# A key right of the keyboard's middle, which runs along the bottom of the window.
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
xdotool mousemove --window "$WINDOW" $((WIDTH / 2 + 32)) $((HEIGHT - 40))
(
    while :; do xdotool mousedown 1; sleep 0.4; xdotool mouseup 1; sleep 0.1; done
) &
striker=$!
sleep 1
measure_case "visualiser $VISUALISER, playing"
kill "$striker"; wait "$striker" 2>/dev/null
xdotool mouseup 1
INNER_EOF
    chmod +x "$inner"
    HOME="$home" APP="$APP" AUDIO="$AUDIO" VISUALISER="$visualiser" SECONDS_MEASURED="$SECONDS_MEASURED" \
        xvfb-run -a -s "-screen 0 1920x1200x24" "$inner"
    rm -rf "$home"
}

echo "$SECONDS_MEASURED s, LP_NUM_THREADS=${LP_NUM_THREADS:-(all)}, audio: $AUDIO"
measure running
measure stopped
