#!/usr/bin/env bash
# Runs the editor's random editing sessions at a large size: on the window's panel
# (tests/editor/panel/TorvexRandomSessionTest.cpp) and, ten times as many actions, on the editor
# core alone (tests/editor/TorvexEditorRandomSessionTest.cpp); plain, under AddressSanitizer with
# UndefinedBehaviorSanitizer, and under ThreadSanitizer, each in a build folder of its own.
# Usage: scripts/random-sessions.sh [actions per session, default 5000] [sessions, default 10]
#                                   [first seed, default 1] [plain|asan|tsan ...]
# A failure prints the seed and the shortest list of actions that repeats it; the test command
# runs the same test at a small size.
set -euo pipefail
cd "$(dirname "$0")/.."
actions=${1:-5000}
sessions=${2:-10}
first=${3:-1}
shift $(( $# < 3 ? $# : 3 ))
kinds=("$@")
[[ ${#kinds[@]} -gt 0 ]] || kinds=(plain asan tsan)
scripts/install-deps.sh test

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
status=0
for kind in "${kinds[@]}"; do
    case $kind in
        plain) build=build-sessions options=() ;;
        asan) build=build-sessions-asan options=(-DTORVEX_SANITIZE=ON) ;;
        tsan) build=build-sessions-tsan options=(-DTORVEX_TSAN=ON) ;;
        *) echo "unknown kind '$kind' (plain, asan or tsan)" >&2; exit 2 ;;
    esac
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" "${launcher[@]}" >/dev/null
    cmake --build "$build" --target panel_tests editor_core_tests
    echo "== $kind: $sessions sessions of $actions actions from seed $first"
    start=$(date +%s)
    if ! TORVEX_SESSION_ACTIONS=$actions TORVEX_SESSION_SEEDS=$sessions TORVEX_SESSION_FIRST_SEED=$first \
        ASAN_OPTIONS=detect_leaks=1 TSAN_OPTIONS=halt_on_error=1 \
        scripts/with-xvfb.sh "$build/tests/editor/panel/panel_tests" --gtest_filter='RandomSessionTest.*'; then
        status=1
    fi
    if ! TORVEX_CORE_SESSION_ACTIONS=$((actions * 10)) TORVEX_CORE_SESSION_SEEDS=$sessions \
        TORVEX_CORE_SESSION_FIRST_SEED=$first ASAN_OPTIONS=detect_leaks=1 TSAN_OPTIONS=halt_on_error=1 \
        "$build/tests/editor/editor_core_tests" --gtest_filter='EditorRandomSessionTest.*'; then
        status=1
    fi
    echo "== $kind: $(( $(date +%s) - start )) s"
done
exit $status
