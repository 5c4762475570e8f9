#!/usr/bin/env bash
# Makes docs/screenshot.png: the editor with the example Hero loaded and its
# hand selected, taken by the end-to-end harness in a private Xvfb window.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KINEMORPHICA_BUILD_DIR:-$root/build/test}

bash "$root/scripts/install-deps.sh" test
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" --target kinemorphica_e2e_tests -j "$(nproc)"

mkdir -p "$root/docs"
run=("$build/tests/kinemorphica_e2e_tests" --gtest_filter='ExampleCharacter.*')
KINEMORPHICA_SCREENSHOT="$root/docs/screenshot.png" "${run[@]}" \
    || KINEMORPHICA_SCREENSHOT="$root/docs/screenshot.png" xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}"
echo "wrote $root/docs/screenshot.png"
