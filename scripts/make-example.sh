#!/usr/bin/env bash
# Draws the example character "Hero" (examples/hero/*.png) with ImageMagick and
# writes its rig, Hero.kmx, and the same pictures as layers of one OpenRaster
# file, Hero.ora, as a paint program saves them. The pictures are drawn in image pixels, which are
# canvas units in the editor (the canvas shows 300 x 300 of them).
#   scripts/make-example.sh [OUTPUT_FOLDER]     default: examples/hero
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/examples/hero}
mkdir -p "$out"

if ! convert -version 2>/dev/null | grep -q ImageMagick; then
    echo "make-example.sh needs ImageMagick's convert (scripts/install-deps.sh test installs it)" >&2
    exit 1
fi

# No time stamps in the files, so running the script again changes no byte.
draw() {
    local size=$1 file=$2; shift 2
    convert -size "$size" xc:none "$@" -strip -define png:exclude-chunks=date,time "PNG32:$out/$file"
}

# Sky, a sun and a strip of grass; fully opaque.
convert -size 300x300 gradient:'#8fc1e6'-'#e3eef7' \
    -fill '#f6e7a1' -draw 'circle 250,50 250,72' \
    -fill '#6a9a4a' -draw 'rectangle 0,240 299,299' \
    -fill '#5c8a3f' -draw 'rectangle 0,240 299,246' \
    -strip -define png:exclude-chunks=date,time "PNG32:$out/background.png"

# Shirt with a belt; rounded corners are transparent.
draw 40x70 torso.png \
    -fill '#2e5fa8' -draw 'roundrectangle 0,0 39,69 8,8' \
    -fill '#1d3f73' -draw 'rectangle 0,56 39,61'

# Trousers and shoes, hanging from the hips.
draw 36x90 legs.png \
    -fill '#4a4a58' -draw 'roundrectangle 2,0 16,84 4,4' -draw 'roundrectangle 20,0 34,84 4,4' \
    -fill '#2a2220' -draw 'roundrectangle 0,80 17,89 3,3' -draw 'roundrectangle 19,80 36,89 3,3'

# Face, hair and two eyes.
draw 36x40 head.png \
    -fill '#e8b48a' -draw 'ellipse 18,21 17,18 0,360' \
    -fill '#5a3a22' -draw 'ellipse 18,9 17,9 180,360' \
    -fill '#222222' -draw 'circle 12,22 12,24.5' -draw 'circle 24,22 24,24.5'

# Upper arm: a sleeve, hanging down from its pivot near the top.
draw 14x56 arm.png \
    -fill '#3a6fc0' -draw 'roundrectangle 0,0 13,55 7,7'

# Forearm and fist. The forearm is narrower than the fist, so the picture's
# upper corners are transparent: a press there reaches the part below.
draw 16x44 hand.png \
    -fill '#e8b48a' -draw 'rectangle 4,0 11,30' \
    -fill '#d99a6c' -draw 'circle 8,36 8,43.5'

# The rig: background, legs below the torso, head and arm under the torso, hand under the arm,
# the hand's IK tip at the bottom of its fist.
bone() {
    # name parent x y pivotX pivotY L1 L2 targetX targetY targetAbsX targetAbsY
    printf '    {\r\n'
    printf '      "name": "%s",\r\n      "parent": "%s",\r\n' "$1" "$2"
    printf '      "x": %s,\r\n      "y": %s,\r\n      "pivotX": %s,\r\n      "pivotY": %s,\r\n' "$3" "$4" "$5" "$6"
    printf '      "rot": 0.0,\r\n'
    printf '      "targetX": %s,\r\n      "targetY": %s,\r\n' "${9}" "${10}"
    printf '      "targetAbsX": %s,\r\n      "targetAbsY": %s,\r\n' "${11}" "${12}"
    printf '      "L1": %s,\r\n      "L2": %s,\r\n' "$7" "$8"
    printf '      "IKDir": "CC",\r\n      "ikAbs": false,\r\n'
    printf '      "actionId": %s,\r\n      "aMoveX": 0.0,\r\n      "aMoveY": 0.0,\r\n      "aRot": %s,\r\n' "${13}" "${14}"
    printf '      "action2Id": 0,\r\n      "aMove2X": 0.0,\r\n      "aMove2Y": 0.0,\r\n      "aRot2": 0.0,\r\n'
    printf '      "locked": %s\r\n' "${15}"
    printf '    }'
}

{
    printf '{\r\n  "bones": [\r\n'
    bone background ""    0.0   0.0   0.0  0.0  0.0  0.0  0.0 0.0  0.0   0.0   0 0.0  true;  printf ',\r\n'
    bone legs       torso 122.0 146.0 18.0 4.0  0.0  0.0  0.0 0.0  0.0   0.0   0 0.0  false; printf ',\r\n'
    bone torso      ""    120.0 80.0  20.0 10.0 0.0  0.0  0.0 0.0  0.0   0.0   0 0.0  false; printf ',\r\n'
    bone head       torso 122.0 44.0  18.0 36.0 0.0  0.0  0.0 0.0  0.0   0.0   1 5.0  false; printf ',\r\n'
    bone arm        torso 150.0 85.0  7.0  5.0  0.0  0.0  0.0 0.0  0.0   0.0   0 0.0  false; printf ',\r\n'
    bone hand       arm   149.0 133.0 8.0  3.0  46.0 38.0 8.0 41.0 157.0 174.0 8 12.5 false; printf '\r\n'
    printf '  ]\r\n}'
} > "$out/Hero.kmx"

# The layers, top first as OpenRaster lists them, at the rig's positions; the
# arm and the hand in a group whose offset adds to theirs, and a hidden sketch
# layer that an import skips. Fixed time stamps, so the archive is the same
# byte for byte on every run.
if command -v zip > /dev/null; then
    layers=$(mktemp -d)
    trap 'rm -rf "$layers"' EXIT
    mkdir "$layers/data"
    for part in background legs torso head arm hand; do
        cp "$out/$part.png" "$layers/data/$part.png"
    done
    printf 'image/openraster' > "$layers/mimetype"
    cat > "$layers/stack.xml" <<'STACK'
<?xml version='1.0' encoding='UTF-8'?>
<image version="0.0.5" w="300" h="300">
  <stack>
    <layer name="sketch" src="data/head.png" x="200" y="20" visibility="hidden" opacity="0.4"/>
    <stack name="right arm" x="140" y="80">
      <layer name="hand" src="data/hand.png" x="9" y="53"/>
      <layer name="arm" src="data/arm.png" x="10" y="5"/>
    </stack>
    <layer name="head" src="data/head.png" x="122" y="44"/>
    <layer name="torso" src="data/torso.png" x="120" y="80"/>
    <layer name="legs" src="data/legs.png" x="122" y="146"/>
    <layer name="background" src="data/background.png" x="0" y="0"/>
  </stack>
</image>
STACK
    find "$layers" -exec touch -h -t 198001010000 {} +
    rm -f "$out/Hero.ora"
    (cd "$layers" && TZ=UTC zip -X -q -0 "$out/Hero.ora" mimetype \
                  && TZ=UTC zip -X -q -9 -r "$out/Hero.ora" stack.xml data)
else
    echo "make-example.sh: zip is not installed, so Hero.ora was left as it was" >&2
fi

echo "wrote $(cd "$out" && ls | tr '\n' ' ')in $out"
