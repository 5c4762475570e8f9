#!/usr/bin/env bash
# Installs the DragonBones runtimes that the export is checked in (the Cocos
# one, and DragonBonesJS 5.7 with PixiJS 4 as Eva.js bundles them), exactly as
# the lockfile beside this script pins them, into DIR (a folder of the build
# tree; npm's cache goes there too, never into the user's home).
#   install-runtime.sh DIR
# Without node or the registry the check cannot run: that skips it (exit 77)
# on a developer's machine, and fails it when CI is set.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
target=${1:?usage: install-runtime.sh DIR}

unavailable() {
    echo "install-runtime: $1" >&2
    if [[ -n ${CI:-} ]]; then
        exit 1
    fi
    echo "install-runtime: skipped (outside CI); scripts/install-deps.sh test installs node and npm" >&2
    exit 77
}

command -v node > /dev/null || unavailable "node is not installed"
command -v npm > /dev/null || unavailable "npm is not installed"

mkdir -p "$target" || exit 1
cp "$here/package.json" "$here/package-lock.json" "$target/" || exit 1
cd "$target" || exit 1

npm ci --no-audit --no-fund --no-update-notifier --cache "$target/.npm-cache" --loglevel=error \
    || unavailable "npm ci failed (is the package registry reachable?)"

for installed in node_modules/@cocos/dragonbones-js/out/dragonBones.js \
                 node_modules/@eva/plugin-renderer-dragonbone/dist/plugin-renderer-dragonbone.cjs.js \
                 node_modules/pixi.js/package.json; do
    test -f "$installed" || unavailable "$installed is not where it should be"
done
