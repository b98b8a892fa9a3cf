#!/usr/bin/env bash
# The program's command line as a user meets it in a terminal: --help and --version answer at
# once without a window or a hand-over, an unknown option is named with a hint and exit status 2,
# a missing display is said at once, and a second start hands its files to the open window
# exactly as written, taken in the second start's working folder.
source "$(dirname "$0")/lib.sh"
: "${TORVEX_CLI:?TORVEX_CLI names the companion program}"

# Runs the program with a limit of 5 s; sets OUT, ERR and STATUS (124: it did not end).
run_app() {
    STATUS=0
    timeout 5 "$TORVEX_APP" "$@" >"$E2E_TMP/out" 2>"$E2E_TMP/err" || STATUS=$?
    OUT=$(cat "$E2E_TMP/out")
    ERR=$(cat "$E2E_TMP/err")
}

# 1. Without a display: said at once, naming the display, and a non-zero status.
no_display_cases=(unset ":$((RANDOM % 1000 + 5000))")
for display in "${no_display_cases[@]}"; do
    if [[ $display == unset ]]; then
        STATUS=0
        timeout 5 env -u DISPLAY "$TORVEX_APP" >/dev/null 2>"$E2E_TMP/err" || STATUS=$?
        want="torvex-midi5: cannot open a display: DISPLAY is not set."
    else
        STATUS=0
        DISPLAY=$display timeout 5 "$TORVEX_APP" >/dev/null 2>"$E2E_TMP/err" || STATUS=$?
        want="torvex-midi5: cannot open the display \"$display\"."
    fi
    ERR=$(cat "$E2E_TMP/err")
    [[ $STATUS != 124 ]] || fail "without a display ($display) the program still ran after 5 s"
    [[ $STATUS != 0 ]] || fail "without a display ($display) the exit status is 0"
    [[ $ERR == "$want" ]] || fail "without a display ($display) it said: '$ERR'"
done

start_xvfb
dumps="$E2E_TMP/dumps"
mkdir -p "$dumps"
for name in 'a"b c.syx' "take'" '-live.syx' first.syx; do
    "$TORVEX_CLI" new -o "$dumps/$name" || fail "cannot write the dump '$name'"
done

# 2. --help and --version, alone and with an editor open: stdout, status 0, no hand-over.
check_answers() {
    run_app --help
    [[ $STATUS == 0 ]] || fail "--help: exit status $STATUS"
    [[ $OUT == "Usage: torvex-midi5 [--scale S] [--] [FILE.syx]"* && $OUT == *"--version"* ]] || fail "--help printed '$OUT'"
    [[ -z $ERR ]] || fail "--help said on standard error: '$ERR'"
    run_app --version "$dumps/first.syx"
    [[ $STATUS == 0 && $OUT == "Torvex MIDI 5 2.0" && -z $ERR ]] || fail "--version: status $STATUS, '$OUT', '$ERR'"
    # 3. An unknown option: named, with a hint, status 2; nothing starts or is handed over.
    run_app "$dumps/first.syx" -live.syx
    [[ $STATUS == 2 ]] || fail "an unknown option: exit status $STATUS"
    [[ -z $OUT ]] || fail "an unknown option printed '$OUT'"
    [[ $ERR == "torvex-midi5: unknown option '-live.syx'"$'\n'"Try 'torvex-midi5 --help'. To open a file of that name: torvex-midi5 -- -live.syx" ]] ||
        fail "an unknown option: '$ERR'"
}
check_answers
(($(xdotool search --name 'Torvex MIDI 5' 2>/dev/null | wc -l) == 0)) || fail "a window was made for --help, --version or an unknown option"

start_app "$dumps/first.syx"
wait_title() {
    for _ in $(seq 1 200); do
        TITLE=$(xdotool getwindowname "$WIN")
        [[ $TITLE == *" - $1" ]] && return 0
        sleep 0.05
    done
    return 1
}
wait_title first.syx || fail "the first start shows '$TITLE'"
check_answers
sleep 0.3
TITLE=$(xdotool getwindowname "$WIN")
[[ $TITLE == *" - first.syx" ]] || fail "the window changed to '$TITLE' after --help, --version or an unknown option"

# 4. Hand-over: each name exactly as written, relative to the second start's folder; "--" ends
#    the options, so "-live.syx" is a file.
handed=("a\"b c.syx" "take'" -live.syx)
for name in "${handed[@]}"; do
    args=("$name")
    [[ $name == -* ]] && args=(-- "$name")
    STATUS=0
    (cd "$dumps" && timeout 20 "$TORVEX_APP" "${args[@]}" >/dev/null 2>"$E2E_TMP/err") || STATUS=$?
    [[ $STATUS == 0 ]] || fail "the second start with '$name' ended with $STATUS: $(cat "$E2E_TMP/err")"
    wait_title "$name" || fail "after handing over '$name' the window shows '$TITLE'"
done
close_window
wait_app_end
grep -q -x -F "File=$dumps/-live.syx" "$SETTINGS" || fail "the settings remember $(grep '^File=' "$SETTINGS")"
echo "ok: --help, --version, an unknown option (2), no display (${no_display_cases[*]}), hand-over of ${handed[*]}"
