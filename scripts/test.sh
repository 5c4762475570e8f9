#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole suite.
#   scripts/test.sh              Release build, every test
#   scripts/test.sh --sanitize   the same suite built with ASan + UBSan
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sanitize=0
for arg in "$@"; do
    case $arg in
        --sanitize) sanitize=1 ;;
        *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
    esac
done

bash "$root/scripts/install-deps.sh" test

if (( sanitize )); then
    build=${KINEMORPHICA_BUILD_DIR:-$root/build/asan}
    config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKINEMORPHICA_SANITIZE=ON -DKINEMORPHICA_BUILD_BENCHMARKS=OFF)
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/ubsan.supp}
else
    build=${KINEMORPHICA_BUILD_DIR:-$root/build/test}
    config=(-DCMAKE_BUILD_TYPE=Release)
fi

cmake -S "$root" -B "$build" "${config[@]}" > /dev/null
cmake --build "$build" -j "$(nproc)"

# GUI suites and the editor benchmark need an X display: a virtual one when
# none is set.
with_display=()
if [[ -z ${DISPLAY:-} ]]; then
    with_display=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi

# Benchmarks are not tests: one short pass of each (no timing is checked)
# keeps them from rotting.
if [[ -x $build/bench/kinemorphica_bench ]] && (( ! sanitize )); then
    "${with_display[@]}" "$build/bench/kinemorphica_bench" --benchmark_min_time=0.001 --benchmark_repetitions=1 \
        > "$build/bench-smoke.txt" 2>&1 \
        || { cat "$build/bench-smoke.txt"; echo "benchmark smoke run failed" >&2; exit 1; }
fi

# The drag through the editor's window, once: one case, a second of moves.
# It runs on a display of its own and judges no figure.
if [[ -x $build/bench/window/kinemorphica_window_drag && -x $build/bench/kinemorphica_bench ]] && (( ! sanitize )); then
    KINEMORPHICA_DRAG_CASES=100:30 KINEMORPHICA_DRAG_VIEWS=200 KINEMORPHICA_DRAG_RUNS=1 \
        KINEMORPHICA_DRAG_SECONDS=1 KINEMORPHICA_DRAG_WARMUP=0.2 \
        bash "$root/scripts/measure-drag.sh" "$build" > "$build/drag-smoke.txt" 2>&1 \
        || { cat "$build/drag-smoke.txt"; echo "window drag smoke run failed" >&2; exit 1; }
fi

# Every test must pass at its first attempt. The end-to-end tests run in the
# Release build only: under the sanitizers the editor can take longer to map
# its first window on a busy machine than a user would ever wait, which says
# nothing about the editor; the rest of the suite covers that build.
labels=()
if (( sanitize )); then
    labels=(-LE end_to_end)
fi
"${with_display[@]}" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "${labels[@]}"
