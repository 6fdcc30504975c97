#!/bin/sh
# Starts the stand-alone app on a 1920x1200 virtual screen, waits a few seconds, writes the whole
# screen to snapshots/editor/app-window.png under the build directory and checks the picture:
# the screen's size, and more than one colour in it (a window that drew nothing is flat).
#
#   tools/app-window-snapshot/app-window-snapshot.sh [BUILD_DIR]
#
# OUT_NAME names another picture file; the app must still be running when the picture is taken.
# INERT_AGAINST names a picture of the same window with the visualiser drawing: this run's
# visualiser must stay inert (the context cannot run its shaders), so the two pictures differ
# where the sprites were, and only there (the rest of the window draws as before).
#
# Without LP_NUM_THREADS in the environment it also checks that the software renderer draws on
# the OpenGL thread, with no thread of its own. Needs xvfb-run and ImageMagick (import, identify). HOME is a temporary folder holding the
# demo bank, so no user's settings are read or written.
set -eu
BUILD="${1:-build}"
APP="$BUILD/app/Verod Viduv Rerodo"
OUT="$BUILD/snapshots/editor/${OUT_NAME:-app-window.png}"
mkdir -p "$(dirname "$OUT")"

HOME_DIR="$(mktemp -d)"
trap 'rm -rf "$HOME_DIR"' EXIT
KITS="$HOME_DIR/.config/Roroze Audio/Verod Viduv Rerodo/Content/Kits"
mkdir -p "$KITS"
"$BUILD/tools/make-demo-bank" "$KITS/Demo Voices.sbe" >/dev/null

INNER="$HOME_DIR/grab.sh"
cat > "$INNER" <<'INNER_EOF'
#!/bin/sh
"$APP" &
pid=$!
sleep "${WAIT_SECONDS:-8}"
import -window root "$OUT"
kill -0 "$pid" || { echo "the app is no longer running" >&2; exit 1; }
# Unless told otherwise, the software renderer draws on the OpenGL thread and leaves the other
# cores to the audio.
if [ -z "${LP_NUM_THREADS:-}" ]; then
    renderers="$(cat /proc/"$pid"/task/*/comm | grep -c '^llvmpipe' || true)"
    [ "$renderers" -eq 0 ] || { echo "the software renderer runs $renderers threads of its own" >&2; exit 1; }
fi
kill "$pid"
wait "$pid" 2>/dev/null || true
INNER_EOF
chmod +x "$INNER"
HOME="$HOME_DIR" APP="$APP" OUT="$OUT" \
    xvfb-run -a -s "-screen 0 1920x1200x24" "$INNER"

size="$(identify -format '%wx%h' "$OUT")"
colours="$(convert "$OUT" -format '%k' info:)"
echo "$OUT: $size, $colours colours"
[ "$size" = "1920x1200" ] || { echo "unexpected size $size" >&2; exit 1; }
[ "$colours" -gt 1 ] || { echo "the screen is one flat colour" >&2; exit 1; }
if [ -n "${INERT_AGAINST:-}" ]; then
    # compare writes large counts in exponent form: awk turns them into whole numbers.
    differing="$(compare -metric AE "$INERT_AGAINST" "$OUT" null: 2>&1 | awk '{ printf "%d", $1 }' || true)"
    echo "$OUT: $differing pixels differ from $INERT_AGAINST"
    # The sprites cover some thousands of pixels; a window that failed to draw differs everywhere.
    [ "$differing" -gt 500 ] || { echo "the visualiser drew as on the full context" >&2; exit 1; }
    [ "$differing" -lt 115200 ] || { echo "more than the visualiser's area differs" >&2; exit 1; }
fi
