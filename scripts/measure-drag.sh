#!/usr/bin/env bash
# Drags of a part with children in the running editor, through its real
# window: starts Kinemorphica on its own virtual display with a generated
# project on its command line, and has bench/window/kinemorphica_window_drag
# press on the top part and move it 100 times a second (XTest), counting the
# canvas updates the editor draws (the Damage extension) and its process's
# CPU from /proc. Each case runs at the default view and zoomed in and out
# (Ctrl+= and Ctrl+- about the canvas centre, where the part is gripped), in
# a new editor for each run, the views one after the other, and the table
# shows the median of the runs with the lowest and highest. The last view is
# the default again: what a drag costs once the editor has zoomed.
#   scripts/measure-drag.sh [build-dir]
# The build dir must hold Kinemorphica, bench/kinemorphica_bench and
# bench/window/kinemorphica_window_drag. Settings:
#   KINEMORPHICA_DRAG_CASES   "100:30 1000:56 10000:387"  parts:children
#   KINEMORPHICA_DRAG_VIEWS   "200 400 50 200"   zoom in %, in this order; rungs of 2^(1/3) from the default 200%
#   KINEMORPHICA_DRAG_RUNS    3              runs of each case, a new editor each
#   KINEMORPHICA_DRAG_SECONDS 5              measured seconds of each drag
#   KINEMORPHICA_DRAG_WARMUP  1              seconds of moves before them
#   KINEMORPHICA_DRAG_RATE    100            mouse moves a second
#   KINEMORPHICA_DRAG_RAW=FILE               keeps every run's line
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-${KINEMORPHICA_BUILD_DIR:-$root/build/release}}
cases=${KINEMORPHICA_DRAG_CASES:-100:30 1000:56 10000:387}
views=${KINEMORPHICA_DRAG_VIEWS:-200 400 50 200}
runs=${KINEMORPHICA_DRAG_RUNS:-3}
seconds=${KINEMORPHICA_DRAG_SECONDS:-5}
warmup=${KINEMORPHICA_DRAG_WARMUP:-1}
rate=${KINEMORPHICA_DRAG_RATE:-100}
app=$build/Kinemorphica
generator=$build/bench/kinemorphica_bench
driver=$build/bench/window/kinemorphica_window_drag

for exe in "$app" "$generator" "$driver"; do
    [[ -x $exe ]] || { echo "missing $exe: build first (scripts/bench.sh does; the driver needs libxtst-dev and libxdamage-dev)" >&2; exit 1; }
done

# zoom_steps PERCENT: Ctrl+= presses (Ctrl+- when negative) from the default
# 200%; the editor's zoom rungs are 2^(n/3) pixels per canvas unit.
zoom_steps() {
    awk -v p="$1" 'BEGIN {
        s = 3 * log(p / 200) / log(2); r = (s < 0) ? -int(-s + 0.5) : int(s + 0.5)
        if (p <= 0 || (s - r) > 0.01 || (r - s) > 0.01) exit 1
        print r
    }' || { echo "zoom $1% is no rung of the editor's zoom (25, 50, 100, 200, 400, 800...)" >&2; exit 2; }
}
for view in $views; do zoom_steps "$view" > /dev/null; done

source "$root/scripts/editor-display.sh"
read -r canvas_x canvas_y canvas_w canvas_h <<< "$(layout_box canvas)" || true
[[ -n ${canvas_h:-} ]] || { echo "could not read the layout from src/editor/EditorLayout.h" >&2; exit 1; }

editor_display_start
results=$work/results
: > "$results"

echo "load $(cut -d ' ' -f 1-3 /proc/loadavg) at the start, $(nproc) cores" >&2

for case in $cases; do
    parts=${case%%:*} children=${case##*:}
    project=$("$generator" --write-project="$work/project-$parts-$children" --parts="$parts" --children="$children" | tail -n 1)
    [[ -f $project ]] || { echo "could not generate the project of $case" >&2; exit 1; }

    for (( run = 1; run <= runs; ++run )); do
        start_editor "$project"

        position=0
        for view in $views; do
            position=$(( position + 1 ))
            line=$("$driver" --window="$window" --pid="$app_pid" \
                       --canvas="$canvas_x,$canvas_y,$canvas_w,$canvas_h" --zoom-steps="$(zoom_steps "$view")" \
                       --seconds="$seconds" --warmup="$warmup" --rate="$rate" --wait-loaded=300) \
                || { echo "the drag of $case at $view% failed (run $run)" >&2; cat "$work/app.log" >&2; exit 1; }
            echo "$parts $children $view $position $run $line" >> "$results"
            echo "  $children of $parts parts, $view%, run $run: $line" >&2
        done

        stop_editor
    done

    rm -rf "$work/project-$parts-$children"
done

if [[ -n ${KINEMORPHICA_DRAG_RAW:-} ]]; then
    cp "$results" "$KINEMORPHICA_DRAG_RAW"
fi

# The table: per case and view, the median of the runs and (lowest-highest).
# Targets: 30 of 100 parts within a quarter of a core; 56 of 1000 at 30 or
# more updates a second; 387 of 10000 at 10 or more.
awk -v seconds="$seconds" -v rate="$rate" '
    function field(line, key,    n, i, kv) {
        n = split(line, kv, /[ =]/)
        for (i = 1; i < n; ++i) if (kv[i] == key) return kv[i + 1] + 0
        return -1
    }
    function median(list, n,    v, i, j, t) {
        split(list, v, " ")
        for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
        lo = v[1]; hi = v[n]
        return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    function cell(key, format,    m) {
        m = median(values[k, key], count[k])
        return sprintf(format " (" format "-" format ")", m, lo, hi)
    }
    {
        k = $1 " " $2 " " $3 " " $4
        if (!(k in count)) { order[++cases] = k; count[k] = 0 }
        ++count[k]
        line = $0
        if (field(line, "keys_lost") > 0) lost[k] += field(line, "keys_lost")
        if (field(line, "paints_held_back") > 0) held[k] += field(line, "paints_held_back")
        if (line ~ /caught_up=no/) behind[k] = 1
        split("moves_per_s cores updates_per_s lag_ms", keys, " ")
        for (i = 1; i <= 4; ++i) values[k, keys[i]] = values[k, keys[i]] " " field(line, keys[i])
    }
    END {
        printf "%-22s %-11s %-19s %-19s %-19s %-16s %s\n", "case", "view", "moves/s", "cores", "updates/s", "lag ms", "target"
        for (c = 1; c <= cases; ++c) {
            k = order[c]; split(k, f, " ")
            moves = cell("moves_per_s", "%.0f"); cores = cell("cores", "%.2f")
            updates = cell("updates_per_s", "%.1f"); lag = cell("lag_ms", "%.0f")
            mc = median(values[k, "cores"], count[k]); mu = median(values[k, "updates_per_s"], count[k])
            target = "-"
            if (f[1] == 100 && f[2] == 30) target = sprintf("cores <= 0.25 %s", mc <= 0.25 ? "(met)" : "(MISSED)")
            if (f[1] == 1000 && f[2] == 56) target = sprintf("updates/s >= 30 %s", mu >= 30 ? "(met)" : "(MISSED)")
            if (f[1] == 10000 && f[2] == 387) target = sprintf("updates/s >= 10 %s", mu >= 10 ? "(met)" : "(MISSED)")
            view = f[3] "%" (f[4] > 1 && seen[f[1], f[2], f[3]] ? " again" : "")
            seen[f[1], f[2], f[3]] = 1
            note = (k in lost) ? sprintf("; %d zoom key(s) not taken, pressed again", lost[k]) : ""
            if (k in held) note = note sprintf("; %d zoom key(s) painted only after the next input", held[k])
            if (k in behind) note = note "; still drawing 2 min after the last move (lag at least that)"
            printf "%-22s %-11s %-19s %-19s %-19s %-16s %s%s\n", f[2] " of " f[1] " parts", view, moves, cores, updates, lag, target, note
        }
        printf "%d run(s) each, a new editor per run; %s s of drag at %s moves a second after the warm-up\n", count[order[1]], seconds, rate
    }' "$results"
echo "load $(cut -d ' ' -f 1-3 /proc/loadavg) at the end" >&2
