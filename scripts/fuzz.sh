#!/usr/bin/env bash
# Builds the fuzz targets with Clang, ASan and UBSan, and runs one of them.
# Usage: scripts/fuzz.sh <target> [seconds]     e.g. scripts/fuzz.sh unicode 300
# Targets: unicode, stringlist, inifile, dump, midisplit, midiname, dumptext (the text form of a dump),
# format (printf formats and translations, as a Language.ini gives them), midisettings (the MIDI
# layer's settings sections read, saved and rewritten).
# New inputs go to build-fuzz/corpus/<target>; the seed corpus in fuzz/corpus stays unchanged.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh <target> [seconds]}
seconds=${2:-300}
scripts/install-deps.sh fuzz
build=${TORVEX_BUILD_DIR:-build-fuzz}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTORVEX_FUZZ=ON -DTORVEX_SANITIZE=ON -DTORVEX_TESTS=OFF
cmake --build "$build" --target "${target}_fuzzer"
mkdir -p "$build/corpus/$target" "$build/artifacts/"
cp -n fuzz/corpus/"$target"/* "$build/corpus/$target/" 2>/dev/null || true
exec "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/" "$build/corpus/$target"
