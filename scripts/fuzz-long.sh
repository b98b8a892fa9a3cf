#!/usr/bin/env bash
# Runs every fuzz target for a long time, side by side, then merges what each run found back into
# fuzz/corpus/<target>, minimised: only the inputs that add coverage to the seeds, the smallest
# first. Prints, per target, the runs made, the edges and features covered, the corpus size
# before and after, the crashes found (crash, leak, out-of-memory and timeout files) and the
# inputs reported as slow (over 10 s, which on a loaded machine is often the machine).
# Usage: scripts/fuzz-long.sh [seconds per target, default 1800] [target...]
# The targets run at a lower priority (nice 10) so the machine stays usable meanwhile.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-1800}
shift || true
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(unicode stringlist inifile dump midisplit midiname dumptext format midisettings)
scripts/install-deps.sh fuzz
build=${TORVEX_BUILD_DIR:-build-fuzz}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTORVEX_FUZZ=ON -DTORVEX_SANITIZE=ON -DTORVEX_TESTS=OFF >/dev/null
cmake --build "$build" --target "${targets[@]/%/_fuzzer}"
runs=$build/long-run
rm -rf "$runs"
for t in "${targets[@]}"; do
    mkdir -p "$runs/$t/corpus" "$runs/$t/artifacts"
    cp fuzz/corpus/"$t"/* "$runs/$t/corpus/" 2>/dev/null || true
    nice -n 10 "$build/fuzz/${t}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$runs/$t/artifacts/" "$runs/$t/corpus" >"$runs/$t/log" 2>&1 &
done
status=0
wait || status=1

printf '%-11s %12s %7s %7s %9s %9s %8s %5s\n' target runs edges features seeds merged crashes slow
for t in "${targets[@]}"; do
    log=$runs/$t/log
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    last=$(grep -E '^#[0-9]+' "$log" | tail -1)
    edges=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    before=$(find fuzz/corpus/"$t" -type f | wc -l)
    crashes=$(find "$runs/$t/artifacts" -type f ! -name 'slow-unit-*' | wc -l)
    slow=$(find "$runs/$t/artifacts" -type f -name 'slow-unit-*' | wc -l)
    if [[ $crashes -eq 0 ]]; then
        # The named seeds stay; of the run's inputs only those that add coverage to them join,
        # as libFuzzer's merge picks the smallest such inputs.
        "$build/fuzz/${t}_fuzzer" -merge=1 fuzz/corpus/"$t" "$runs/$t/corpus" \
            >"$runs/$t/merge.log" 2>&1
    else
        status=1
    fi
    after=$(find fuzz/corpus/"$t" -type f | wc -l)
    printf '%-11s %12s %7s %7s %9s %9s %8s %5s\n' "$t" "${execs:-?}" "${edges:-?}" "${features:-?}" \
        "$before" "$after" "$crashes" "$slow"
done
exit $status
