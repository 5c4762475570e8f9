# shellcheck shell=bash
# Sourced by the measurements of the running editor (measure-idle.sh,
# measure-drag.sh): a virtual display of their own, a throw-away home, the
# editor's layout boxes, and a cleanup that ends what they started.
# The sourcing script sets `root` (the repository) and `app` (the editor's
# executable) and calls editor_display_start before it starts anything.

# layout_box NAME: "x y w h" of a box of the panel, read from the layout
# header the editor is built with ("constexpr Box name { x, y, w, h };").
layout_box() {
    sed -n "s/^ *constexpr Box $1 *{ *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\) *};.*/\1 \2 \3 \4/p" \
        "$root/src/editor/EditorLayout.h"
}

# poll SECONDS COMMAND...: retries the command every 0.1 s until it succeeds.
poll() {
    local limit=$(( $1 * 10 )); shift
    for (( i = 0; i < limit; ++i )); do
        "$@" > /dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

work=
xvfb_pid=
app_pid=

# stop_editor: ends the editor this script started, if it runs.
stop_editor() {
    # It ends by our signal; its exit code is not the script's.
    if [[ -n $app_pid ]]; then kill "$app_pid" 2> /dev/null; wait "$app_pid" 2> /dev/null || true; fi
    app_pid=
}

editor_display_cleanup() {
    local status=$?
    stop_editor
    if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2> /dev/null; wait "$xvfb_pid" 2> /dev/null || true; fi
    [[ -n $work ]] && rm -rf "$work"
    exit "$status"
}

# editor_display_start: makes $work, points the editor's settings, state and
# hand-over socket into it (so it neither reads the user's files nor hands
# its file to an editor already running), and starts Xvfb on a free display
# of its own, even when one is set, so nothing else draws or types there.
editor_display_start() {
    work=$(mktemp -d)
    trap editor_display_cleanup EXIT

    export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_STATE_HOME=$work/home/.local/state
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"

    local display=
    for n in $(seq 91 140); do
        if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then display=:$n; break; fi
    done
    [[ -n $display ]] || { echo "no free X display number" >&2; exit 1; }
    Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    export DISPLAY=$display
    poll 20 xdpyinfo || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
}

# start_editor [FILE]: starts the editor (opening FILE) and sets `window` to
# its main window once that shows, and win_x / win_y to where it is: without
# a window manager the window's content starts at its origin.
start_editor() {
    "$app" "$@" > "$work/app.log" 2>&1 &
    app_pid=$!
    window=
    find_window() { window=$(xdotool search --onlyvisible --pid "$app_pid" --name Kinemorphica | head -n 1); [[ -n $window ]]; }
    poll 30 find_window || { echo "the editor window did not appear" >&2; cat "$work/app.log" >&2; exit 1; }
    eval "$(xdotool getwindowgeometry --shell "$window")"
    win_x=$X win_y=$Y
}
