#!/usr/bin/env bash
# Installs the Debian packages a task needs, only those that are missing.
# Usage: scripts/install-deps.sh test|editor|bench|fuzz|vm|package|web|screenreader ...
# web also installs the browser tests' npm packages (web/tests/node_modules, from its lock file;
# puppeteer-core gets no browser of its own: the tests use Debian's chromium).
set -euo pipefail

declare -A groups=(
    [test]="cmake ninja-build g++ patch pkg-config libgtest-dev libasound2-dev libcli11-dev juce-modules-source libx11-dev libfreetype-dev libfontconfig-dev libpng-dev libjpeg-dev zlib1g-dev fonts-dejavu-core xvfb xdotool imagemagick x11-utils x11-xserver-utils inotify-tools desktop-file-utils appstream shared-mime-info lintian groff-base dpkg-dev libatk-bridge2.0-dev libatk1.0-dev libglib2.0-dev libdbus-1-dev at-spi2-core dbus-daemon dbus-bin python3-pyatspi openbox zenity"
    [editor]="cmake ninja-build g++ patch pkg-config juce-modules-source libasound2-dev libcli11-dev libx11-dev libfreetype-dev libfontconfig-dev libpng-dev libjpeg-dev zlib1g-dev fonts-dejavu-core xvfb xdotool x11-utils imagemagick libatk-bridge2.0-dev libatk1.0-dev libglib2.0-dev libdbus-1-dev"
    [bench]="cmake ninja-build g++ patch pkg-config libbenchmark-dev juce-modules-source libatk-bridge2.0-dev libatk1.0-dev libglib2.0-dev libdbus-1-dev"
    [fuzz]="cmake ninja-build clang libclang-rt-dev"
    [package]="cmake ninja-build g++ patch dpkg-dev debootstrap emscripten"
    [vm]="qemu-system-x86 busybox-static cpio kmod dash libasound2-data alsa-utils"
    [web]="emscripten chromium firefox-esr nodejs npm"
    # The screen reader test: Orca speaking through speech-dispatcher and espeak-ng into a file
    # (ALSA's file plugin, alsa-utils' aplay reads it back), under openbox, with zenity's chooser;
    # the GTK reference window uses python3-gi.
    [screenreader]="orca speech-dispatcher speech-dispatcher-espeak-ng espeak-ng openbox zenity alsa-utils at-spi2-core dbus-daemon dbus-bin util-linux python3-gi gir1.2-gtk-3.0 xdotool xvfb"
)

# The web page's npm packages, when their lock file is newer than what is installed.
install_web_packages() {
    local dir
    dir="$(cd "$(dirname "$0")/.." && pwd)/web/tests"
    if [[ -f $dir/node_modules/.package-lock.json && $dir/node_modules/.package-lock.json -nt $dir/package-lock.json ]]; then
        return 0
    fi
    echo "Installing the web tests' npm packages into $dir/node_modules"
    (cd "$dir" && PUPPETEER_SKIP_DOWNLOAD=1 PUPPETEER_SKIP_CHROMIUM_DOWNLOAD=1 \
        npm ci --no-audit --no-fund --prefer-offline --loglevel=error)
}

wanted=()
for group in "$@"; do
    [[ -n "${groups[$group]+x}" ]] || { echo "install-deps: unknown group '$group'" >&2; exit 2; }
    for pkg in ${groups[$group]}; do
        # A node of another packager (with its own npm) serves as well as Debian's.
        if [[ $pkg == nodejs || $pkg == npm ]] && command -v "${pkg/nodejs/node}" >/dev/null; then
            continue
        fi
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            wanted+=("$pkg")
        fi
    done
done
web_wanted=0
for group in "$@"; do [[ $group == web ]] && web_wanted=1; done
if [[ ${#wanted[@]} -eq 0 ]]; then
    [[ $web_wanted -eq 1 ]] && install_web_packages
    exit 0
fi

as_root=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo" >&2; exit 1; }
    as_root=(sudo)
fi
echo "Installing: ${wanted[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${wanted[@]}"
[[ $web_wanted -eq 1 ]] && install_web_packages
exit 0
