#!/usr/bin/env bash
# Installs what is missing, builds in Release, runs every benchmark (one
# table: ours next to pixman, RapidJSON, simdjson and libpng, timed in
# alternating rounds) and then the idle measurement of the running editor
# and the drags through its window (some minutes: scripts/measure-drag.sh).
# Extra arguments go to the benchmark, for example --benchmark_filter=canvas.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KINEMORPHICA_BUILD_DIR:-$root/build/release}

bash "$root/scripts/install-deps.sh" test
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
      -DKINEMORPHICA_BUILD_TESTS=OFF -DKINEMORPHICA_BUILD_BENCHMARKS=ON > /dev/null
cmake --build "$build" --target Kinemorphica kinemorphica_bench kinemorphica_window_drag -j "$(nproc)"

# The editor tick paints the real MainComponent, which needs a display.
with_display=()
if [[ -z ${DISPLAY:-} ]]; then
    with_display=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi

# Each paired case alternates its own rounds of ours and the reference, so a
# second of rounds per case is enough; no repetitions.
"${with_display[@]}" "$build/bench/kinemorphica_bench" --benchmark_min_time=1 "$@"
bash "$root/scripts/measure-idle.sh" "$build"
bash "$root/scripts/measure-drag.sh" "$build"
