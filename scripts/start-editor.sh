#!/usr/bin/env bash
# Installs what is missing, builds the program and starts the editor.
# With a display the editor runs in the foreground; arguments go to it (a .syx file to open).
# Without one ($DISPLAY unset or not answering) the editor is started under a private X server
# (Xvfb), photographed once its window is up, and ended the way the desktop ends it; the script
# prints where the picture is (TORVEX_SCREENSHOT, default <build>/editor-screenshot.png).
# TORVEX_BUILD_DIR names the build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh editor
build=${TORVEX_BUILD_DIR:-build}
if [[ -f $build/CMakeCache.txt ]]; then
    cmake -S . -B "$build" -G Ninja # keeps the folder's options (test.sh builds the tests there too)
else
    cmake -S . -B "$build" -G Ninja -DTORVEX_TESTS=OFF
fi
cmake --build "$build" --target torvex_app --parallel "$(nproc)"
editor="$build/app/Torvex MIDI 5"
[[ -x $editor ]] || { echo "start-editor: no program at '$editor' after the build" >&2; exit 1; }

display_answers() {
    [[ -n ${DISPLAY:-} ]] || return 1
    if command -v xdpyinfo >/dev/null; then
        timeout 5 xdpyinfo >/dev/null 2>&1
    else
        timeout 5 import -window root -crop 1x1+0+0 png:- >/dev/null 2>&1
    fi
}
if display_answers; then
    exec "$editor" "$@"
fi

# ---- No display: one run under a private X server. xdotool finds the window.
command -v xdotool >/dev/null || scripts/install-deps.sh test
shot=${TORVEX_SCREENSHOT:-$build/editor-screenshot.png}
mkdir -p "$(dirname "$shot")"
work=$(mktemp -d)
xvfb=""
app=""
cleanup() {
    if [[ -n $app ]]; then kill -TERM "$app" 2>/dev/null || true; fi
    if [[ -n $xvfb ]]; then kill "$xvfb" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

for n in $(seq 90 140); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    # -noreset keeps the window-manager atoms the close helper makes (see below).
    Xvfb ":$n" -screen 0 1440x900x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb=$!
    export DISPLAY=":$n"
    for _ in $(seq 1 100); do
        xdotool getdisplaygeometry >/dev/null 2>&1 && break 2
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.05
    done
    kill "$xvfb" 2>/dev/null || true
    xvfb=""
done
[[ -n $xvfb ]] || { echo "start-editor: no X server could be started" >&2; exit 1; }
echo "No display: starting the editor on a private X server ($DISPLAY)."
# The close helper (built with the tests) also makes the window-manager atoms exist: a bare X
# server has none, and JUCE only listens for the close request when they exist at its start.
xclose="$build/tests/e2e/torvex_xclose"
[[ -x $xclose ]] && { "$xclose" --intern || xclose=""; }
# A single-instance channel of this run's own: an editor running elsewhere for this user would
# otherwise take the start over and this one would end at once.
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

"$editor" "$@" >"$work/editor.log" 2>&1 &
app=$!
window=""
for _ in $(seq 1 600); do
    window=$(xdotool search --onlyvisible --name 'Torvex MIDI 5' 2>/dev/null | head -n 1 || true)
    [[ -n $window ]] && break
    if ! kill -0 "$app" 2>/dev/null; then
        echo "start-editor: the editor ended before its window showed:" >&2
        cat "$work/editor.log" >&2
        exit 1
    fi
    sleep 0.05
done
[[ -n $window ]] || { echo "start-editor: no editor window within 30 s" >&2; exit 1; }
sleep 1 # the start flow (ports, template) runs just after the window shows
import -window "$window" "$shot"
echo "The window is up: $(xdotool getwindowname "$window")"

# End it as the desktop does: the window's close request when the build has the helper for it
# (built with the tests), else (or when that is not heard) the system's quit request. Both write
# the settings file.
gone_within() { # seconds
    for _ in $(seq 1 $(($1 * 20))); do
        kill -0 "$app" 2>/dev/null || return 0
        sleep 0.05
    done
    return 1
}
ended=0
if [[ -n $xclose && -x $xclose ]] && "$xclose" "$window" && gone_within 5; then
    ended=1
fi
if [[ $ended == 0 ]]; then
    kill -TERM "$app" 2>/dev/null || true
    if ! gone_within 10; then
        echo "start-editor: the editor did not end within 10 s of SIGTERM; killing it" >&2
        kill -KILL "$app" 2>/dev/null || true
    fi
fi
status=0
wait "$app" || status=$?
app=""
echo "The editor ended (exit status $status)."
echo "Screenshot: $shot"
