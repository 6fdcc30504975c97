# Sourced by the scripts that run the stand-alone app on a virtual screen (and a JACK server) of
# their own: tools/jack-check/jack-check.sh and the app's benchmarks in bench/App. They set BUILD,
# and define fail, which prints its line and exits non-zero.

# Runs the calling script again (its path and arguments are the arguments) pinned to the cores in
# CORES and on a virtual screen of its own; returns at once in the script so started.
on_cores_with_screen() {
    [ -z "${VEROD_CORES_WITH_SCREEN:-}" ] || return 0
    VEROD_CORES_WITH_SCREEN=1 exec taskset -c "$CORES" xvfb-run -a -s "-screen 0 1920x1200x24" sh "$@"
}

# Makes a work folder WORK and, under it, a HOME with the demo bank and the factory presets as a
# first start through scripts/run-app has them (DATA is the app's folder there, BANK the bank),
# and names a JACK server of its own after $1, so parallel runs and a user's server are left
# alone. The software renderer's threads are left to the app, as a user has them. At exit the
# processes in PIDS are stopped and WORK removed. VISUALISER=stopped starts the app with its
# visualiser off, as its menu stores it.
app_session() {
    WORK="$(mktemp -d)"
    PIDS=""
    trap app_session_end EXIT
    export JACK_DEFAULT_SERVER="verod-$1-$$"
    export JACK_NO_AUDIO_RESERVATION=1
    export HOME="$WORK/home"
    unset LP_NUM_THREADS
    DATA="$HOME/.config/Roroze Audio/Verod Viduv Rerodo"
    BANK="$DATA/Content/Kits/Demo Voices.sbe"
    mkdir -p "$DATA/Content/Kits" "$DATA/Presets"
    "$BUILD/tools/make-demo-bank" "$BANK" >/dev/null
    cp -R "$BUILD/presets/." "$DATA/Presets/"
    if [ "${VISUALISER:-running}" = stopped ]; then
        # The preferences tree in the framework's binary form: type "preferences", one property.
        printf 'preferences\000\001\001render_gl\000\001\001\003\000' >"$DATA/settings.pref"
    fi
}

app_session_end() {
    set +e
    for pid in $PIDS; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$WORK"
}

# Starts a JACK server with the dummy back-end at 48 kHz with period $1 (and the rest of the
# arguments for jackd before "-d", -R by default), logging to $WORK/jackd.log, and waits until it
# answers. SERVER_PID is its process, also put in PIDS.
start_jack() {
    period=$1
    shift
    [ $# -gt 0 ] || set -- -R
    jackd -n "$JACK_DEFAULT_SERVER" "$@" -d dummy -r 48000 -p "$period" >>"$WORK/jackd.log" 2>&1 &
    SERVER_PID=$!
    PIDS="$PIDS $SERVER_PID"
    wait_for_port system: 10
}

# Waits up to $2 seconds (60 by default) for a port whose name starts with $1; when $3 is given,
# fails as soon as that process is gone.
wait_for_port() {
    tries=0
    until timeout 5 jack_lsp 2>/dev/null | grep -q "^$1"; do
        if [ -n "${3:-}" ] && ! kill -0 "$3" 2>/dev/null; then
            fail "the app quit"
        fi
        tries=$((tries + 1))
        [ "$tries" -lt $((${2:-60} * 10)) ] || fail "no port $1 after ${2:-60} s"
        sleep 0.1
    done
}

# Sets PSS, ANON and JACK_PSS to what process $1 holds, in MB, from /proc/PID/smaps_rollup and
# /proc/PID/smaps: its proportional share of every page it maps (each shared page counted once
# over all the processes that map it), its anonymous memory, and the part of its share that lies
# in JACK's shared segment (files under /dev/shm named jack-*), which the server maps and locks
# before any client starts: memory of the server's, named apart from the process's own.
memory_of() {
    PSS=""
    ANON=""
    eval "$(awk '$1 == "Pss:" { printf "PSS=%.1f\n", $2 / 1024 }
                 $1 == "Anonymous:" { printf "ANON=%.1f\n", $2 / 1024 }' "/proc/$1/smaps_rollup" 2>/dev/null)"
    JACK_PSS="$(awk '/^[0-9a-f]+-[0-9a-f]+ / { jack = index($6, "/dev/shm/jack") == 1 }
                     jack && $1 == "Pss:" { kb += $2 }
                     END { printf "%.1f", kb / 1024 }' "/proc/$1/smaps" 2>/dev/null)"
    [ -n "$PSS" ] && [ -n "$ANON" ] || fail "cannot read the memory of process $1"
}

# Finds the app's window (the JACK client CLIENT is named after it) and sets WINDOW, its WIDTH
# and HEIGHT, and KEY_X and KEY_Y: a key right of the keyboard's middle (see
# tools/jack-check/jack-check.sh for a search).
find_app_window() {
    WINDOW="$(xdotool search --sync --name "^$CLIENT\$" | head -n 1)"
    eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
    KEY_X=$((WIDTH / 2 + 32))
    KEY_Y=$((HEIGHT - 40))
}
