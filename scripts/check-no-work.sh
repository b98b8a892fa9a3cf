#!/usr/bin/env bash
# Builds BUILD_DIR (default build) again right after a build and fails unless there was nothing to
# do: a step that runs every time (one that does not name what it is made of) shows here.
# Usage: scripts/check-no-work.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
output=$(cmake --build "$build" 2>&1)
# Ninja checks the folders of CONFIGURE_DEPENDS globs on every run: that step is no work.
steps=$(grep -E '^\[[0-9]+/[0-9]+\] ' <<<"$output" | grep -v 'Re-checking globbed directories' || true)
if [[ -n $steps ]] || ! grep -qx 'ninja: no work to do.' <<<"$output"; then
    echo "check-no-work: a second build of $build still had work to do:" >&2
    echo "$output" >&2
    exit 1
fi
echo "check-no-work: a second build of $build has no work to do"
