#!/usr/bin/env bash
# Installs the Debian packages a build needs, and only those that are missing,
# so a second run installs nothing.  Usage: install-deps.sh [build|test|fuzz|psd-fixtures]
set -euo pipefail

profile=${1:-build}

packages=(
    g++ cmake make pkg-config
    juce-modules-source
    libspng-dev libturbojpeg0-dev libgif-dev libpng-dev libjpeg-dev zlib1g-dev
    libstb-dev rapidjson-dev
    libfreetype-dev libfontconfig1-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
    fonts-dejavu-core
)

if [[ $profile == test || $profile == fuzz ]]; then
    packages+=(
        libgtest-dev libbenchmark-dev libpixman-1-dev libsimdjson-dev
        xvfb xauth xdotool x11-utils imagemagick
        libxtst-dev libxdamage-dev
        shared-mime-info
        procps util-linux
    )
    # The DragonBones export is checked in the format's real runtime, which
    # runs on node. A node installed some other way (with its own npm) is
    # used as it is: Debian's npm would not install beside it.
    if ! command -v node > /dev/null; then
        packages+=(nodejs)
    fi
    if ! command -v npm > /dev/null; then
        packages+=(npm)
    fi
fi

if [[ $profile == fuzz ]]; then
    packages+=(clang libclang-rt-14-dev)
fi

# Only for scripts/make-psd-fixtures.sh: the painting programs that write the
# committed PSD fixtures (Krita's scripting needs PyQt5). The suite needs neither.
if [[ $profile == psd-fixtures ]]; then
    packages=(krita python3-pyqt5 gimp python3)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if (( ${#missing[@]} == 0 )); then
    exit 0
fi

as_root=()
if [[ $(id -u) -ne 0 ]]; then
    as_root=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
