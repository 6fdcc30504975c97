#!/bin/sh
# Prints the stand-alone app's own memory over a scripted session without a note played:
# the app starts on a virtual screen with a HOME of its own (the demo bank and the factory
# presets, as a first start through scripts/run-app has them), then each round opens and closes
# the edit page through its button and resizes the window through ten sizes between the smallest
# and the largest the editor allows, ending at the size it started with.
#
#   bench/App/app-memory.sh [BUILD_DIR] [ROUNDS]
#
# ROUNDS defaults to 50. Prints the app's proportional share (Pss: each page it shares counted
# in part), its anonymous memory and its resident size (VmRSS) after the start, with the edit page
# open and after round 1, after every tenth round and the last, the largest Pss after any round,
# and the difference between the last round and round 1.
# No sound card is needed: without one the app runs with no output device and says so in its
# window. STEP_SECONDS (default 1) is the pause after each click or resize, in which the window
# draws, and SETTLE_SECONDS (default 2) the pause at the end of a round before the reading, in
# which the editor hands back what the last resize freed; give a busy machine more of both.
# Needs xvfb-run and xdotool.
set -eu
BUILD="$(cd "${1:-build}" && pwd)"
ROUNDS="${2:-50}"
case "$ROUNDS" in
    '' | *[!0-9]* | 0) echo "app-memory: ROUNDS must be a whole number above 0, not \"$ROUNDS\"" >&2; exit 1 ;;
esac
if [ -z "${VEROD_APP_MEMORY_SCREEN:-}" ]; then
    VEROD_APP_MEMORY_SCREEN=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" sh "$0" "$BUILD" "$ROUNDS"
fi

APP="$BUILD/app/Verod Viduv Rerodo"
[ -x "$APP" ] || { echo "app-memory: no app at $APP" >&2; exit 1; }
STEP="${STEP_SECONDS:-1}"
SETTLE="${SETTLE_SECONDS:-2}"

fail() {
    echo "app-memory: $*" >&2
    [ -s "$WORK/app.log" ] && tail -n 20 "$WORK/app.log" >&2
    exit 1
}

. "$(dirname "$0")/../../tools/jack-check/app-session.sh"
app_session memory

# The editor's size at the smallest scale, 0.5, and the largest the window allows (its height is
# limited to 1050), with the design's size last so that every round ends where the first began.
DESIGN_WIDTH=1224
DESIGN_HEIGHT=800
WIDTHS="612 1606 900 1400 700 1500 1000 1300 800 $DESIGN_WIDTH"
# The edit button's centre in the design's coordinates.
EDIT_X=836
EDIT_Y=34

# Sets PSS, ANON and RSS to the app's memory now, in MB.
measure() {
    kill -0 "$APP_PID" 2>/dev/null || fail "the app quit"
    memory_of "$APP_PID"
    RSS="$(awk '$1 == "VmRSS:" { printf "%.1f", $2 / 1024 }' "/proc/$APP_PID/status")"
}

show() {
    printf '%-26s Pss %7s MB   anonymous %7s MB   VmRSS %7s MB\n' "$1" "$2" "$3" "$4"
}

difference() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f", a - b }'
}

show_now() {
    measure
    show "$1" "$PSS" "$ANON" "$RSS"
}

geometry() {
    eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
}

# The editor fills the window inside its frame: equal borders left, right and below, and the title
# bar with the line about the missing output (TOP high) above.
editor_width() {
    geometry
    EDITOR_WIDTH=$((WIDTH - 2 * BORDER))
}

click_edit() {
    editor_width
    xdotool mousemove --window "$WINDOW" $((BORDER + EDIT_X * EDITOR_WIDTH / DESIGN_WIDTH)) \
        $((TOP + EDIT_Y * EDITOR_WIDTH / DESIGN_WIDTH)) click 1
    sleep "$STEP"
}

# The window keeps the editor's aspect ratio.
resize_to() {
    xdotool windowsize "$WINDOW" $(($1 + 2 * BORDER)) $((TOP + $1 * DESIGN_HEIGHT / DESIGN_WIDTH + BORDER))
    sleep "$STEP"
    editor_width
    [ "$EDITOR_WIDTH" -eq "$1" ] || fail "the editor is $EDITOR_WIDTH wide after asking for $1"
}

"$APP" >"$WORK/app.log" 2>&1 &
APP_PID=$!
PIDS="$APP_PID"
WINDOW="$(xdotool search --sync --name "^Verod Viduv Rerodo\$" | head -n 1)"
[ -n "$WINDOW" ] || fail "no window named \"Verod Viduv Rerodo\""
# The window first shows at a size of its own, then takes the editor's.
tries=0
until geometry && [ "$WIDTH" -ge "$DESIGN_WIDTH" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 600 ] || fail "the window did not take the editor's size within a minute"
    sleep 0.1
done
BORDER=$(((WIDTH - DESIGN_WIDTH) / 2))
TOP=$((HEIGHT - BORDER - DESIGN_HEIGHT))
[ "$BORDER" -ge 0 ] && [ "$BORDER" -lt 20 ] || fail "the window is $WIDTH wide, not the design's size with a frame"
# The bank loads and the visualiser starts drawing.
sleep 10
# The largest window then fits the screen.
xdotool windowmove "$WINDOW" 0 0
sleep "$STEP"
show_now "after start"

round=1
while [ "$round" -le "$ROUNDS" ]; do
    click_edit
    [ "$round" -eq 1 ] && show_now "round 1, edit page open"
    click_edit
    for width in $WIDTHS; do
        resize_to "$width"
    done
    sleep "$SETTLE"
    measure
    if [ "$round" -eq 1 ]; then
        FIRST_PSS=$PSS FIRST_ANON=$ANON FIRST_RSS=$RSS
        LARGEST_PSS=0
    fi
    if awk -v a="$PSS" -v b="$LARGEST_PSS" 'BEGIN { exit !(a > b) }'; then
        LARGEST_PSS=$PSS LARGEST_ANON=$ANON LARGEST_RSS=$RSS
    fi
    if [ "$round" -eq 1 ] || [ $((round % 10)) -eq 0 ] || [ "$round" -eq "$ROUNDS" ]; then
        show "after round $round" "$PSS" "$ANON" "$RSS"
    fi
    round=$((round + 1))
done
show "largest Pss after a round" "$LARGEST_PSS" "$LARGEST_ANON" "$LARGEST_RSS"
show "last - round 1" "$(difference "$PSS" "$FIRST_PSS")" "$(difference "$ANON" "$FIRST_ANON")" \
    "$(difference "$RSS" "$FIRST_RSS")"
