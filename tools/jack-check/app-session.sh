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
# answers. SERVER_PID is its process, also put in PIDS. PLAYBACK_PORTS, when set, is the number
# of the server's playback ports (two by default).
start_jack() {
    period=$1
    shift
    [ $# -gt 0 ] || set -- -R
    jackd -n "$JACK_DEFAULT_SERVER" "$@" -d dummy -r 48000 -p "$period" ${PLAYBACK_PORTS:+-P "$PLAYBACK_PORTS"} >>"$WORK/jackd.log" 2>&1 &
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
# and HEIGHT, KEY_X and KEY_Y: a key right of the keyboard's middle (see
# tools/jack-check/jack-check.sh for a search), and PHRASE_X and PHRASE_Y: the first phrase key,
# the black key right of it. The app opens at its default size, where white keys are 60 apart.
find_app_window() {
    WINDOW="$(xdotool search --sync --name "^$CLIENT\$" | head -n 1)"
    # The window is mapped small and takes the editor's size a moment later.
    tries=0
    while eval "$(xdotool getwindowgeometry --shell "$WINDOW")" && [ "$WIDTH" -lt 600 ]; do
        tries=$((tries + 1))
        [ "$tries" -lt 300 ] || fail "the app's window kept a width of $WIDTH for 30 s"
        sleep 0.1
    done
    KEY_X=$((WIDTH / 2 + 32))
    KEY_Y=$((HEIGHT - 40))
    PHRASE_X=$((WIDTH / 2 + 62))
    PHRASE_Y=$((HEIGHT - 57))
}

# Makes the app start on a looping, latched phrase: the factory preset "Phrases/Rising Arp" (a
# sixteen-step arpeggio through the delay) with the first phrase's loop and latch on, in place
# of "Basic/-INIT-", which the app loads at start. Call after app_session.
start_on_latched_phrase() {
    python3 - "$DATA/Presets/Phrases/Rising Arp.cvlp" "$DATA/Presets/Basic/-INIT-.cvlp" <<'PATCH'
import struct, sys
state = bytearray(open(sys.argv[1], "rb").read())
# Each parameter is a node "PARAM" with the properties id (a string) and value (a double).
for name in (b"loopPhrase_0", b"latch_0"):
    at = state.find(b"\x05" + name + b"\x00value\x00\x01\x09\x04")
    if at < 0:
        sys.exit("start_on_latched_phrase: no parameter " + name.decode() + " in the preset")
    at += len(name) + 11
    state[at:at + 8] = struct.pack("<d", 1.0)
open(sys.argv[2], "wb").write(state)
PATCH
}

# Waits until a short press of the key at KEY_X sounds on the app's ports (the bank loads after
# the ports appear, later on a busy machine), up to 60 s. Needs find_app_window.
wait_until_playable() {
    tries=0
    until [ "$tries" -ge 30 ]; do
        "$BUILD/tools/jack-recorder" "$CLIENT" 2 </dev/null >"$WORK/playable.txt" 2>/dev/null &
        probe=$!
        sleep 0.3
        xdotool mousemove --window "$WINDOW" "$KEY_X" "$KEY_Y" mousedown 1
        sleep 0.8
        xdotool mouseup 1
        wait "$probe" || true
        awk '$1 == "sounding" && $2 > 0 { found = 1 } END { exit ! found }' "$WORK/playable.txt" && sleep 2 && return 0
        tries=$((tries + 1))
    done
    fail "the app's keys made no sound within 60 s"
}

# The playing scene, as a musician plays: a click on the first phrase key starts the latched
# phrase, which loops until the key is clicked again, and four sample keys right of the middle
# are held 1.5 s each in turn with half a second between them, for as long as the scene runs.
# Needs start_on_latched_phrase and find_app_window.
start_playing_scene() {
    xdotool mousemove --window "$WINDOW" "$PHRASE_X" "$PHRASE_Y" click 1
    (
        while :; do
            for step in 0 1 2 3; do
                xdotool mousemove --window "$WINDOW" $((KEY_X + 60 * step)) "$KEY_Y" mousedown 1
                sleep 1.5
                xdotool mouseup 1
                sleep 0.5
            done
        done
    ) &
    SCENE_PID=$!
    PIDS="$PIDS $SCENE_PID"
}

stop_playing_scene() {
    kill "$SCENE_PID"
    wait "$SCENE_PID" 2>/dev/null || true
    xdotool mouseup 1 mousemove --window "$WINDOW" "$PHRASE_X" "$PHRASE_Y" click 1
}

# BUSY=idle starts a busy loop at the lowest priority (SCHED_IDLE) on each core of CORES for the
# rest of the script: every other thread takes its core at once, and the cores never idle. A
# virtual machine's idle core may be halted by the host and take milliseconds to run a thread it
# is woken for; a busy core answers as a real machine's does.
start_busy_loops() {
    [ "${BUSY:-}" = idle ] || return 0
    for core in $(echo "$CORES" | tr ',' ' '); do
        taskset -c "$core" chrt -i 0 sh -c 'while :; do :; done' &
        PIDS="$PIDS $!"
    done
}

# One line on how the machine's idle cores wait: the kernel's idle driver, and the guest halt
# polling settings (used only by the "haltpoll" driver).
idle_driver_line() {
    driver=$(cat /sys/devices/system/cpu/cpuidle/current_driver 2>/dev/null || echo unknown)
    polling=$(cat /sys/module/haltpoll/parameters/guest_halt_poll_ns 2>/dev/null || echo none)
    echo "idle driver $driver, guest halt polling ${polling} ns, busy loops ${BUSY:-none}"
}
