#!/usr/bin/env bash
# Screen readers: the window read over AT-SPI, as a reader reads it (tests/e2e/screen_reader.py,
# with pyatspi), on a private session bus with the accessibility bus running.
#  1. Accessibility disabled: the editor is not published, and it sleeps as it does without a bus.
#  2. Enabled while the editor runs: it publishes its window.
#  3. Names and values of the selectors, a disabled SEND, value-changed events from the keyboard,
#     focus events in Tab order (the transcript), SEND pressed and the question answered "No"
#     through AT-SPI, and no dump sent.
if [[ -z ${TORVEX_SESSION_BUS:-} ]]; then
    TORVEX_SESSION_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
READER=(/usr/bin/python3 "$(dirname "$0")/screen_reader.py")
start_xvfb
export TORVEX_VIRTUAL_MIDI_RECORD="$E2E_TMP/sent.bin"

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
LAUNCHER_PID=$!
trap '[[ -n ${LAUNCHER_PID:-} ]] && kill "$LAUNCHER_PID" 2>/dev/null; cleanup' EXIT
set_accessibility() {
    for _ in $(seq 1 100); do
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
            string:org.a11y.Status string:IsEnabled "variant:boolean:$1" >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    fail "the accessibility bus's launcher does not answer"
}
set_accessibility false

# 1. Nobody listens.
start_app
wait_started
sleep 1
pointer_away
sleep 2
"${READER[@]}" unpublished
before=$(awk '/^voluntary_ctxt_switches:/ { s += $2 } END { print s }' /proc/"$APP_PID"/task/*/status)
threads=$(ls /proc/"$APP_PID"/task | wc -l)
sleep 5
after=$(awk '/^voluntary_ctxt_switches:/ { s += $2 } END { print s }' /proc/"$APP_PID"/task/*/status)
# ThreadSanitizer's own thread, one of the program's, wakes 10 times a second.
allowed=25
[[ ${TORVEX_E2E_SANITIZER:-} == thread ]] && allowed=$((allowed + 50))
echo "disabled: $threads threads, $((after - before)) wake-ups in 5 s idle (at most $allowed)"
((after - before <= allowed)) || fail "with the bridge waiting the idle program woke $((after - before)) times in 5 s"

# 2. A reader starts later.
set_accessibility true
"${READER[@]}" published

# 3. The session.
"${READER[@]}" session "$WIN" "$E2E_OUT/screen-reader-transcript.txt"
cat "$E2E_OUT/screen-reader-transcript.txt"
[[ ! -s $TORVEX_VIRTUAL_MIDI_RECORD ]] || fail "answering No sent $(stat -c %s "$TORVEX_VIRTUAL_MIDI_RECORD") bytes"

# Down and Up on Program Type left the document changed: the program asks before it ends.
close_window
answer_box n
wait_app_end
[[ $APP_STATUS == 0 ]] || fail "the program ended with status $APP_STATUS (log: $(cat "$E2E_TMP/app.log"))"
echo "PASS"
