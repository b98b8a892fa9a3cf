#!/usr/bin/env bash
# Builds the benchmarks in Release mode and runs each program; extra arguments go to Google
# Benchmark in every program.
# Usage: scripts/bench.sh [--benchmark_filter=Copy]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh bench
build=${TORVEX_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVEX_BENCH=ON -DTORVEX_TESTS=OFF
cmake --build "$build" --target kstring_bench ini_bench dump_bench midi_bench
for program in kstring_bench ini_bench dump_bench midi_bench; do
    "$build/bench/$program" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
done
