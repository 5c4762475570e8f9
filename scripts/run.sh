#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the editor.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KINEMORPHICA_BUILD_DIR:-$root/build/release}

bash "$root/scripts/install-deps.sh" build
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
      -DKINEMORPHICA_BUILD_TESTS=OFF -DKINEMORPHICA_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build "$build" --target Kinemorphica kinemorphica-cli -j "$(nproc)"
exec "$build/Kinemorphica" "$@"
