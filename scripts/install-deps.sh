#!/usr/bin/env bash
# Installs the Debian packages a task needs, only those that are missing.
# Usage: scripts/install-deps.sh test|editor|bench|fuzz|vm|package ...
set -euo pipefail

declare -A groups=(
    [test]="cmake ninja-build g++ pkg-config libgtest-dev libasound2-dev libcli11-dev juce-modules-source libx11-dev libfreetype-dev libfontconfig-dev libpng-dev libjpeg-dev zlib1g-dev fonts-dejavu-core xvfb xdotool imagemagick x11-utils inotify-tools desktop-file-utils appstream shared-mime-info lintian dpkg-dev"
    [editor]="cmake ninja-build g++ pkg-config juce-modules-source libasound2-dev libcli11-dev libx11-dev libfreetype-dev libfontconfig-dev libpng-dev libjpeg-dev zlib1g-dev fonts-dejavu-core xvfb xdotool x11-utils imagemagick"
    [bench]="cmake ninja-build g++ pkg-config libbenchmark-dev juce-modules-source"
    [fuzz]="cmake ninja-build clang libclang-rt-dev"
    [package]="cmake ninja-build g++ dpkg-dev debootstrap"
    [vm]="qemu-system-x86 busybox-static cpio kmod dash libasound2-data"
)

wanted=()
for group in "$@"; do
    [[ -n "${groups[$group]+x}" ]] || { echo "install-deps: unknown group '$group'" >&2; exit 2; }
    for pkg in ${groups[$group]}; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            wanted+=("$pkg")
        fi
    done
done
[[ ${#wanted[@]} -eq 0 ]] && exit 0

as_root=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo" >&2; exit 1; }
    as_root=(sudo)
fi
echo "Installing: ${wanted[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${wanted[@]}"
