#!/usr/bin/env bash
# Installs what is missing, builds the program and starts the editor.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh editor test
build=${TORVEX_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja
cmake --build "$build" --parallel "$(nproc)"
editor="$build/app/Torvex MIDI 5"
if [[ -x "$editor" ]]; then
    exec "$editor" "$@"
fi
echo "The libraries and their tests are built in '$build'; the editor window itself is not there yet."
