#!/usr/bin/env bash
# Benchmarks of the editor's window, built in Release mode in a folder of their own, printed side
# by side:
# - start to a visible window, and resident memory once idle for 1 s: the editor against a
#   minimal JUCE window program of the same size built the same way (bench/startup), each started
#   RUNS times in turn on a private X server (after one warm-up start each); medians and ratios;
#   the editor's start also with the machine's MIDI service (ALSA);
# - CPU time (each thread's time on a CPU, to the nanosecond) and wake-ups (each thread's voluntary
#   context switches, a second) of the idle editor over 10 s, with the machine's MIDI service
#   (ALSA) and with the virtual service, beside the minimal window's;
# - switching programs with a refill of the 16 step selectors (bench/panel_bench.cpp), median.
# Usage: scripts/bench-window.sh [RUNS]   (default 15; TORVEX_BUILD_DIR, default build-bench-window)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}
scripts/install-deps.sh bench editor
build=${TORVEX_BUILD_DIR:-build-bench-window}
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVEX_BENCH_WINDOW=ON -DTORVEX_TESTS=OFF \
    "${launcher[@]}" >/dev/null
cmake --build "$build" --target torvex_app torvex_minimal_window torvex_window_probe panel_bench

editor="$build/app/Torvex MIDI 5"
minimal="$build/bench/startup/torvex_minimal_window"
probe="$build/bench/startup/torvex_window_probe"
read -r width height < <(identify -format '%w %h\n' "$build/app/resources/background.png")

work=$(mktemp -d)
xvfb=""
cleanup() {
    if [[ -n $xvfb ]]; then kill "$xvfb" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
for n in $(seq 160 220); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 1440x900x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb=$!
    export DISPLAY=":$n"
    break
done
[[ -n $xvfb ]] || { echo "bench-window: no free display number" >&2; exit 1; }
# A settings folder and a single-instance channel of the benchmark's own (an editor running
# elsewhere for this user would otherwise take each start over); the editor runs on the virtual
# MIDI service except where a figure says otherwise.
export HOME="$work/home"
mkdir -p "$HOME"
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# probe_once OUTPUT_FILE [probe options] -- program args: appends "map_ms rss_kb cpu_ms wakeups threads".
probe_once() {
    local out=$1
    shift
    local line
    line=$("$probe" "$@") || { echo "bench-window: the probe failed: $*" >&2; exit 1; }
    sed -E 's/map_ms=([^ ]+) rss_kb=([^ ]+) cpu_ms=([^ ]+) wakeups_per_s=([^ ]+) threads=([^ ]+)/\1 \2 \3 \4 \5/' \
        <<<"$line" >>"$out"
}
median() { # column file
    sort -n -k "$1" "$2" | awk -v c="$1" '{ v[NR] = $c } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "Starting each program $runs times (plus one warm-up start) on $DISPLAY ..."
export TORVEX_MIDI_SERVICE=virtual
probe_once "$work/warmup" -- "$editor"
probe_once "$work/warmup" -- "$minimal" "$width" "$height"
for _ in $(seq 1 "$runs"); do
    probe_once "$work/editor" -- "$editor"
    (unset TORVEX_MIDI_SERVICE && probe_once "$work/editor-alsa" -- "$editor")
    probe_once "$work/minimal" -- "$minimal" "$width" "$height"
done
editor_ms=$(median 1 "$work/editor")
editor_alsa_ms=$(median 1 "$work/editor-alsa")
minimal_ms=$(median 1 "$work/minimal")
editor_kb=$(median 2 "$work/editor")
minimal_kb=$(median 2 "$work/minimal")

echo "Idle CPU: 10 s each, the editor with the ALSA service and with the virtual service, and the"
echo "minimal program for reference ..."
unset TORVEX_MIDI_SERVICE
probe_once "$work/idle-alsa" --idle-cpu 10000 -- "$editor"
export TORVEX_MIDI_SERVICE=virtual
probe_once "$work/idle-virtual" --idle-cpu 10000 -- "$editor"
probe_once "$work/idle-minimal" --idle-cpu 10000 -- "$minimal" "$width" "$height"

echo "Program switch (Google Benchmark):"
"$build/bench/startup/panel_bench" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.2 | tee "$work/panel"
switch_us=$(awk '/_median/ { print $2; exit }' "$work/panel")
switch_unit=$(awk '/_median/ { print $3; exit }' "$work/panel")

seq_note=$([[ -e /dev/snd/seq ]] && echo "with sequencer" || echo "no sequencer")
echo
echo "==== Window benchmarks (Release, ${width}x$height window, Xvfb) ===="
printf '%-44s %12s %12s %10s\n' "" "editor" "minimal JUCE" "ratio"
printf '%-44s %9.1f ms %9.1f ms %10.2f   (target <= 1.2)\n' "start to visible window, median of $runs" \
    "$editor_ms" "$minimal_ms" "$(awk -v a="$editor_ms" -v b="$minimal_ms" 'BEGIN { print a / b }')"
printf '%-44s %9.1f ms %9.1f ms %10.2f\n' "the same with the ALSA service ($seq_note)" \
    "$editor_alsa_ms" "$minimal_ms" "$(awk -v a="$editor_alsa_ms" -v b="$minimal_ms" 'BEGIN { print a / b }')"
printf '%-44s %9.1f MB %9.1f MB %10.2f   (target <= 2)\n' "resident memory after 1 s idle, median" \
    "$(awk -v k="$editor_kb" 'BEGIN { print k / 1024 }')" "$(awk -v k="$minimal_kb" 'BEGIN { print k / 1024 }')" \
    "$(awk -v a="$editor_kb" -v b="$minimal_kb" 'BEGIN { print a / b }')"
printf '%-44s %9.1f ms\n' "idle CPU over 10 s, ALSA ($seq_note)" "$(awk '{ print $3 }' "$work/idle-alsa")"
printf '%-44s %9.1f ms %9.1f ms\n' "idle CPU over 10 s, virtual service" "$(awk '{ print $3 }' "$work/idle-virtual")" \
    "$(awk '{ print $3 }' "$work/idle-minimal")"
printf '%-44s %9s %s   (target <= 2 ms)\n' "program switch, 16 step lists refilled, median" "$switch_us" "$switch_unit"
printf '%-44s %9.1f /s\n' "wake-ups idle, all threads, ALSA ($seq_note)" "$(awk '{ print $4 }' "$work/idle-alsa")"
printf '%-44s %9.1f /s %9.1f /s   (target <= 5)\n' "wake-ups idle, all threads, virtual service" \
    "$(awk '{ print $4 }' "$work/idle-virtual")" "$(awk '{ print $4 }' "$work/idle-minimal")"
echo
echo "Wake-ups a second of each thread over 10 s idle:"
for run in idle-alsa idle-virtual idle-minimal; do
    printf '  %-14s %s\n' "$run" "$(awk '{ print $5 }' "$work/$run" | tr ',' ' ')"
done
