#!/usr/bin/env bash
# Writes the PSD fixtures of tests/data/psd with the real painting programs,
# headless: Krita (kritarunner and a Python script) saves the document as PSD
# and OpenRaster, GIMP (gimp -i -b, Script-Fu) as PSD, both in 8 and 16 bits,
# and each program exports every shown pixel layer as a PNG of its own with a
# list of the parts an import should give (NAME-layers.txt: png|name|x|y).
# The layers come from PNGs that scripts/psd-fixtures/make_layers.py draws.
# Run it again only to renew the fixtures; the suite reads the committed files.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
here=$root/scripts/psd-fixtures
out=$root/tests/data/psd

bash "$root/scripts/install-deps.sh" psd-fixtures

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Both programs keep settings and caches in a home of their own here.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

python3 "$here/make_layers.py" "$work/layers"

for depth in 8 16; do
    QT_QPA_PLATFORM=offscreen PYTHONPATH=$here \
        kritarunner -s krita_fixture -f main "$work/layers" "$depth" > "$work/krita-$depth.log" 2>&1 \
        || { cat "$work/krita-$depth.log"; exit 1; }
    python3 "$here/gimp_fixture.py" "$work/layers" "$depth" > "$work/gimp-$depth.scm"
    gimp -i -d -f -b - < "$work/gimp-$depth.scm" > "$work/gimp-$depth.log" 2>&1 \
        || { cat "$work/gimp-$depth.log"; exit 1; }
done

for made in krita-8.psd krita-8.ora krita-16.psd krita-16.ora gimp-8.psd gimp-16.psd; do
    [[ -s $work/layers/$made ]] || { echo "$made was not written" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$out"
cp "$work/layers"/krita-* "$work/layers"/gimp-* "$work/layers/stack.txt" "$out/"
echo "Wrote $(ls "$out" | wc -l) files to $out"
