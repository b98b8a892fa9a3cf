#!/usr/bin/env bash
# Figures of the command-line companion, printed, not asserted:
#  - the whole run time of "send --no-wait" of a dump on the virtual MIDI service, side by side
#    with the dump's bare wire time (690 bytes x 320 us = 220.8 ms, the physical limit), and what
#    the program adds on top (start-up included; target: at most 50 ms);
#  - "check" of 1,000 dump files in one run.
# Usage: scripts/bench-cli.sh [RUNS]     (RUNS sends, default 20)
# Builds torvex-midi5-cli in Release in build-bench-cli/ (TORVEX_BUILD_DIR overrides it).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
build=${TORVEX_BUILD_DIR:-build-bench-cli}
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVEX_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target torvex-midi5-cli >/dev/null
cli=$build/src/cli/torvex-midi5-cli

work=$(mktemp -d "${TMPDIR:-/tmp}/torvex-bench-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work TORVEX_MIDI_SERVICE=virtual
"$cli" new -o "$work/dump.syx"

ms_since() { awk -v a="$1" -v b="$(date +%s%N)" 'BEGIN { printf "%.1f", (b - a) / 1e6 }'; }

# What starting any process costs here, measured the same way: part of every figure below.
times=()
for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    /bin/true
    times+=("$(ms_since "$start")")
done
printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "start of /bin/true, for comparison: median %.1f ms\n", t[int((NR + 1) / 2)] }'

echo "send --no-wait on the virtual service ($runs runs); wire time of 690 bytes: 220.8 ms"
times=()
for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$cli" send "$work/dump.syx" --port "Virtual Loopback" --no-wait >/dev/null
    times+=("$(ms_since "$start")")
done
printf '%s\n' "${times[@]}" | sort -n | awk '
    { t[NR] = $1 }
    END {
        median = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
        printf "  whole run: min %.1f ms, median %.1f ms, max %.1f ms\n", t[1], median, t[NR]
        printf "  on top of the wire time: min %.1f ms, median %.1f ms, max %.1f ms (target: at most 50 ms)\n",
            t[1] - 220.8, median - 220.8, t[NR] - 220.8
    }'

mkdir "$work/files"
for ((i = 0; i < 1000; i++)); do
    cp "$work/dump.syx" "$work/files/dump-$i.syx"
done
start=$(date +%s%N)
"$cli" check "$work/files"/*.syx >/dev/null
total=$(ms_since "$start")
awk -v t="$total" 'BEGIN { printf "check of 1,000 files in one run: %.1f ms (%.3f ms a file)\n", t, t / 1000 }'
