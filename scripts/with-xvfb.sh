#!/usr/bin/env bash
# Runs a command with a private X server (Xvfb) as its display, for the tests that need a real
# window: picks a free display number, waits until the server answers, and stops it afterwards.
# Usage: scripts/with-xvfb.sh command [args...]
set -euo pipefail
display=""
for n in $(seq 90 140); do
    if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then display=$n; break; fi
done
[[ -n $display ]] || { echo "with-xvfb: no free display number" >&2; exit 1; }
Xvfb ":$display" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
    xdpyinfo -display ":$display" >/dev/null 2>&1 && break
    kill -0 $xvfb 2>/dev/null || { echo "with-xvfb: Xvfb did not start" >&2; exit 1; }
    sleep 0.05
done
export DISPLAY=":$display"
"$@"
