#!/usr/bin/env bash
# Installs what is missing, builds everything below the user interface and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test vm
build=${TORVEX_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DTORVEX_TESTS=ON "$@"
cmake --build "$build" --parallel "$(nproc)"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
