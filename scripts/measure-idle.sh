#!/usr/bin/env bash
# Idle cost of the running editor: starts Kinemorphica on its own virtual
# display, loads a generated project through the editor's own "Load..."
# dialog, rests the mouse over the canvas, leaves it alone and reports the
# process's CPU time per second and how often each of its threads woke.
#   scripts/measure-idle.sh [build-dir]
# The build dir must hold Kinemorphica and bench/kinemorphica_bench.
# KINEMORPHICA_IDLE_PARTS (100) and KINEMORPHICA_IDLE_SECONDS (30) change the
# rig size and the measured span; KINEMORPHICA_IDLE_POINTER=outside rests the
# mouse beside the window instead (where the read-out follows it by looking
# every 66 ms); KINEMORPHICA_IDLE_SCREENSHOT=FILE.png keeps a picture of the
# screen as measured.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-${KINEMORPHICA_BUILD_DIR:-$root/build/release}}
parts=${KINEMORPHICA_IDLE_PARTS:-100}
seconds=${KINEMORPHICA_IDLE_SECONDS:-30}
pointer=${KINEMORPHICA_IDLE_POINTER:-canvas}
app=$build/Kinemorphica
generator=$build/bench/kinemorphica_bench

for exe in "$app" "$generator"; do
    [[ -x $exe ]] || { echo "missing $exe: build first (scripts/bench.sh does)" >&2; exit 1; }
done

source "$root/scripts/editor-display.sh"

# Where the panel puts the canvas and the "Load..." button.
read -r canvas_x canvas_y canvas_w canvas_h <<< "$(layout_box canvas)" || true
read -r load_x load_y load_w load_h <<< "$(layout_box loadButton)" || true
[[ -n ${canvas_h:-} && -n ${load_h:-} ]] || { echo "could not read the layout from src/editor/EditorLayout.h" >&2; exit 1; }

editor_display_start
display=$DISPLAY

project=$("$generator" --write-project="$work/project" --parts="$parts" | tail -n 1)
[[ -f $project ]] || { echo "could not generate the project" >&2; exit 1; }

start_editor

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

# The mouse comes to rest where a user leaves it: over the canvas (one
# move, as a hand makes), or beside the window.
if [[ $pointer == outside ]]; then
    xdotool mousemove 5 5
else
    xdotool mousemove --window "$window" $(( canvas_x + canvas_w / 2 )) $(( canvas_y + canvas_h / 2 ))
    xdotool mousemove_relative 1 1
fi

# Let start-up and the load settle, then measure user + system time of the
# whole process (all threads) from /proc, and each thread's wake-ups (its
# context switches).
sleep 2
ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { local stat; stat=$(< "/proc/$app_pid/stat"); stat=${stat##*) }; set -- $stat; echo $(( ${12} + ${13} )); }
wakeups() {
    for task in /proc/$app_pid/task/*; do
        echo "$(basename "$task") $(awk '/ctxt_switches/ { s += $2 } END { print s }' "$task/status") $(tr ' ' _ < "$task/comm")"
    done
}
wakeups > "$work/wakeups-before"
start_ticks=$(cpu_ticks); start_time=$(date +%s.%N)
sleep "$seconds"
end_ticks=$(cpu_ticks); end_time=$(date +%s.%N)
wakeups > "$work/wakeups-after"

kill -0 "$app_pid" 2> /dev/null || { echo "the editor exited during the measurement" >&2; exit 1; }

if [[ -n ${KINEMORPHICA_IDLE_SCREENSHOT:-} ]]; then
    import -display "$display" -window root "$KINEMORPHICA_IDLE_SCREENSHOT" || true
fi

if [[ $pointer == outside ]]; then what="$what, mouse beside the window"; else what="$what, mouse over the canvas"; fi

join "$work/wakeups-before" "$work/wakeups-after" | awk -v s="$seconds" '{ printf "  thread %s: %.1f wake-ups a second\n", $3, ($4 - $2) / s }'
awk -v t="$(( end_ticks - start_ticks ))" -v hz="$ticks_per_second" -v a="$start_time" -v b="$end_time" \
    -v what="$what" 'BEGIN {
        share = (t / hz) / (b - a) * 100
        printf "8 idle CPU: %.2f%% of one core over %.1f s (%s); target <= 0.3%% %s\n", share, b - a, what, (share <= 0.3 ? "(met)" : "(MISSED)")
    }'
