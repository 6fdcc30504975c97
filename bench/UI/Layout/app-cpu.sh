#!/bin/sh
# The stand-alone app's CPU at idle on a virtual screen, as a share of one core, with the
# visualiser running and with it stopped: starts the app with a home of its own (the demo bank,
# and "render_gl" stored as asked), lets it settle, then reads the process's and its threads' CPU
# time from /proc over the measuring time. Without a sound card nothing calls the processor, so
# this is the editor alone.
#
#   bench/UI/Layout/app-cpu.sh [BUILD_DIR] [SECONDS]
#
# LP_NUM_THREADS (default: Mesa's own choice, one per core) sets the software renderer's threads.
set -eu
BUILD="${1:-build}"
SECONDS_MEASURED="${2:-30}"
APP="$BUILD/app/Verod Viduv Rerodo"
[ -x "$APP" ] || { echo "no app at $APP" >&2; exit 1; }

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
"$APP" &
pid=$!
sleep 8
kill -0 "$pid" || { echo "the app is no longer running" >&2; exit 1; }
ticks=$(getconf CLK_TCK)
# utime and stime are fields 14 and 15 of stat; the name in field 2 may hold spaces.
cpu() { sed 's/.*) //' "$1" | awk '{ print $12 + $13 }'; }
snapshot() { for t in /proc/$pid/task/*; do echo "$(cat "$t/comm" | tr ' ' '_') $(cpu "$t/stat")"; done; }
before_total=$(cpu /proc/$pid/stat); snapshot > "$HOME/before"
sleep "$SECONDS_MEASURED"
after_total=$(cpu /proc/$pid/stat); snapshot > "$HOME/after"
kill "$pid"; wait "$pid" 2>/dev/null || true
awk -v a="$after_total" -v b="$before_total" -v s="$SECONDS_MEASURED" -v t="$ticks" -v v="$VISUALISER" \
    'BEGIN { printf "visualiser %-8s %6.1f %% of one core", v, (a - b) / t / s * 100 }'
# Per thread name, numbered renderer threads together.
awk -v s="$SECONDS_MEASURED" -v t="$ticks" '
    { name = $1; sub(/-[0-9]+$/, "", name) }
    FNR == NR { before[name] += $2; next }
    { after[name] += $2 }
    END { for (n in after) { p = (after[n] - before[n]) / t / s * 100; if (p >= 0.5) printf "%s %.1f\n", n, p } }' \
    "$HOME/before" "$HOME/after" | sort -k2 -nr | head -4 | awk 'BEGIN { printf "  (" } { printf "%s%s %s", (NR > 1 ? ", " : ""), $1, $2 } END { print ")" }'
INNER_EOF
    chmod +x "$inner"
    HOME="$home" APP="$APP" VISUALISER="$visualiser" SECONDS_MEASURED="$SECONDS_MEASURED" \
        xvfb-run -a -s "-screen 0 1920x1200x24" "$inner"
    rm -rf "$home"
}

echo "$SECONDS_MEASURED s, LP_NUM_THREADS=${LP_NUM_THREADS:-(all)}"
measure running
measure stopped
