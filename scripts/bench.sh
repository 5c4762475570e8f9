#!/usr/bin/env bash
# Installs what is missing, builds in Release, runs every benchmark (one
# table: ours next to pixman, RapidJSON and libpng) and then the idle
# measurement of the running editor. Extra arguments go to the benchmark,
# for example --benchmark_filter=canvas.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KINEMORPHICA_BUILD_DIR:-$root/build/release}

bash "$root/scripts/install-deps.sh" test
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
      -DKINEMORPHICA_BUILD_TESTS=OFF -DKINEMORPHICA_BUILD_BENCHMARKS=ON > /dev/null
cmake --build "$build" --target Kinemorphica kinemorphica_bench -j "$(nproc)"

# The editor tick paints the real MainComponent, which needs a display.
with_display=()
if [[ -z ${DISPLAY:-} ]]; then
    with_display=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi

"${with_display[@]}" "$build/bench/kinemorphica_bench" --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true "$@"
bash "$root/scripts/measure-idle.sh" "$build"
