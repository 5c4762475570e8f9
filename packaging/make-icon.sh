#!/usr/bin/env bash
# Renders packaging/kinemorphica.svg into the PNG icon that is installed with
# the application (ImageMagick; run again after editing the SVG).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
convert -background none -density 96 "$here/kinemorphica.svg" -resize 256x256 \
    -strip -define png:exclude-chunks=date,time "PNG32:$here/kinemorphica.png"
