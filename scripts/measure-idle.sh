#!/usr/bin/env bash
# Idle cost of the running editor: starts Kinemorphica on its own virtual
# display, loads a generated project through the editor's own "Load..."
# dialog, leaves it alone and reports the process's CPU time per second.
#   scripts/measure-idle.sh [build-dir]
# The build dir must hold Kinemorphica and bench/kinemorphica_bench.
# KINEMORPHICA_IDLE_PARTS (100) and KINEMORPHICA_IDLE_SECONDS (10) change the
# rig size and the measured span; KINEMORPHICA_IDLE_SCREENSHOT=FILE.png keeps
# a picture of the screen as measured.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-${KINEMORPHICA_BUILD_DIR:-$root/build/release}}
parts=${KINEMORPHICA_IDLE_PARTS:-100}
seconds=${KINEMORPHICA_IDLE_SECONDS:-10}
app=$build/Kinemorphica
generator=$build/bench/kinemorphica_bench

for exe in "$app" "$generator"; do
    [[ -x $exe ]] || { echo "missing $exe: build first (scripts/bench.sh does)" >&2; exit 1; }
done

# Where the panel puts the canvas and the "Load..." button, read from the
# layout header the editor is built with ("constexpr Box name { x, y, w, h };").
layout_header=$root/src/editor/EditorLayout.h
layout_box() {
    sed -n "s/^ *constexpr Box $1 *{ *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\) *};.*/\1 \2 \3 \4/p" "$layout_header"
}
read -r canvas_x canvas_y canvas_w canvas_h <<< "$(layout_box canvas)" || true
read -r load_x load_y load_w load_h <<< "$(layout_box loadButton)" || true
[[ -n ${canvas_h:-} && -n ${load_h:-} ]] || { echo "could not read the layout from $layout_header" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    local status=$?
    # The processes end by our signal; their exit codes are not the script's.
    if [[ -n $app_pid ]]; then kill "$app_pid" 2> /dev/null; wait "$app_pid" 2> /dev/null || true; fi
    if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2> /dev/null; wait "$xvfb_pid" 2> /dev/null || true; fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

# poll SECONDS COMMAND...: retries the command every 0.1 s until it succeeds.
poll() {
    local limit=$(( $1 * 10 )); shift
    for (( i = 0; i < limit; ++i )); do
        "$@" > /dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# The application's settings go to a throw-away home.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_CONFIG_HOME"

# A display of our own, even when one is set, so nothing else draws or types.
display=
for n in $(seq 91 140); do
    if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then display=:$n; break; fi
done
[[ -n $display ]] || { echo "no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
poll 20 xdpyinfo || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }

project=$("$generator" --write-project="$work/project" --parts="$parts" | tail -n 1)
[[ -f $project ]] || { echo "could not generate the project" >&2; exit 1; }

"$app" > "$work/app.log" 2>&1 &
app_pid=$!
window=
find_window() { window=$(xdotool search --onlyvisible --pid "$app_pid" --name Kinemorphica | head -n 1); [[ -n $window ]]; }
poll 30 find_window || { echo "the editor window did not appear" >&2; cat "$work/app.log" >&2; exit 1; }

# Without a window manager the window's content starts at its origin.
eval "$(xdotool getwindowgeometry --shell "$window")"
win_x=$X win_y=$Y

# The canvas shows only its grey background while the rig is empty.
canvas_colours() {
    import -display "$display" -window root -crop "${canvas_w}x${canvas_h}+$(( win_x + canvas_x ))+$(( win_y + canvas_y ))" +repage \
        "$work/canvas.png" && convert "$work/canvas.png" -format %k info:
}
rig_shown() { [[ $(canvas_colours) -gt 1 ]]; }

# A click in the middle of "Load...". Its dialog is JUCE's own (no zenity or
# kdialog here): a click puts the focus in its "file:" box, 62 pixels above
# the dialog's bottom edge; a typed path with a separator and Return make that
# file the choice, and a second Return opens it.
loaded=no
xdotool mousemove --window "$window" $(( load_x + load_w / 2 )) $(( load_y + load_h / 2 )) click 1
dialog=
find_dialog() { dialog=$(xdotool search --onlyvisible --name "Select load data" | head -n 1); [[ -n $dialog ]]; }
dialog_gone() { ! xdotool search --onlyvisible --name "Select load data" > /dev/null 2>&1; }
if poll 10 find_dialog; then
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    xdotool mousemove --window "$dialog" $(( WIDTH / 2 )) $(( HEIGHT - 62 )) click 1
    sleep 0.2
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 5 "$project"
    xdotool key Return
    sleep 0.5
    xdotool key Return
    poll 10 dialog_gone && poll 10 rig_shown && loaded=yes
fi

if [[ $loaded == yes ]]; then
    what="$parts-part rig loaded"
else
    what="empty rig: the project could not be loaded through the Load... dialog"
fi

# Let start-up and the load settle, then measure user + system time of the
# whole process (all threads) from /proc.
sleep 2
ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { local stat; stat=$(< "/proc/$app_pid/stat"); stat=${stat##*) }; set -- $stat; echo $(( ${12} + ${13} )); }
start_ticks=$(cpu_ticks); start_time=$(date +%s.%N)
sleep "$seconds"
end_ticks=$(cpu_ticks); end_time=$(date +%s.%N)

kill -0 "$app_pid" 2> /dev/null || { echo "the editor exited during the measurement" >&2; exit 1; }

if [[ -n ${KINEMORPHICA_IDLE_SCREENSHOT:-} ]]; then
    import -display "$display" -window root "$KINEMORPHICA_IDLE_SCREENSHOT" || true
fi

awk -v t="$(( end_ticks - start_ticks ))" -v hz="$ticks_per_second" -v a="$start_time" -v b="$end_time" \
    -v what="$what" 'BEGIN {
        share = (t / hz) / (b - a) * 100
        printf "8 idle CPU: %.2f%% of one core over %.1f s (%s); target < 3%% %s\n", share, b - a, what, (share < 3 ? "(met)" : "(MISSED)")
    }'
