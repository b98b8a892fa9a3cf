#!/usr/bin/env bash
# Installs what is missing, builds everything (libraries, the program, its tests) and runs every
# test. The window tests get a private X server (Xvfb); the tests that need a real ALSA sequencer
# run in a virtual machine (tests/vm).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test vm web screenreader
build=${TORVEX_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DTORVEX_TESTS=ON "$@"
cmake --build "$build" --parallel "$(nproc)"
scripts/check-no-work.sh "$build"
scripts/with-xvfb.sh ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
