#!/usr/bin/env bash
# The program starts under a private X server, shows its window at the background picture's
# size, and ends cleanly with its settings written once: by the window's close request and by
# SIGTERM (the system's quit request). A second start meanwhile hands over to the open window and
# says so on standard error.
source "$(dirname "$0")/lib.sh"
start_xvfb

background="$(dirname "$TORVEX_APP")/resources/background.png"
[[ -f $background ]] || fail "no background picture at $background"
read -r want_w want_h < <(identify -format '%w %h\n' "$background")

# 1. Close request.
close_and_wait() { close_window; wait_app_end; }
start_app
# X applies a new size asynchronously: give the server a moment to report the final one.
for _ in $(seq 1 100); do
    window_geometry
    [[ $WIDTH == "$want_w" && $HEIGHT == "$want_h" ]] && break
    sleep 0.05
done
[[ $WIDTH == "$want_w" && $HEIGHT == "$want_h" ]] || fail "window is ${WIDTH}x$HEIGHT, picture ${want_w}x$want_h"
sleep 0.5
screenshot shell-window
count_replacements "$SETTINGS" close_and_wait
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing"
[[ $REPLACEMENTS == 1 ]] || fail "settings written $REPLACEMENTS times on close"
grep -q '^MainLeft=' "$SETTINGS" || fail "no window position in the settings: $(cat "$SETTINGS")"

# 2. SIGTERM, from the position just stored.
left=$(sed -n 's/^MainLeft=//p' "$SETTINGS")
start_app
window_geometry
[[ $X == "$left" ]] || fail "window at x=$X, stored $left"
second_status=0
timeout 20 "$TORVEX_APP" >/dev/null 2>"$E2E_TMP/second.err" || second_status=$?
[[ $second_status == 0 ]] || fail "the second start ended with status $second_status: $(cat "$E2E_TMP/second.err")"
grep -q -x -F "Torvex MIDI 5 is already running: its window takes this start's files and comes to the front." \
    "$E2E_TMP/second.err" || fail "the second start said: '$(cat "$E2E_TMP/second.err")'"
kill -0 "$APP_PID" 2>/dev/null || fail "the open window ended when a second start handed over"
term_and_wait() { kill -TERM "$APP_PID"; wait_app_end; }
count_replacements "$SETTINGS" term_and_wait
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after SIGTERM"
[[ $REPLACEMENTS == 1 ]] || fail "settings written $REPLACEMENTS times on SIGTERM"
echo "ok: ${WIDTH}x$HEIGHT window, settings written once on close and on SIGTERM"
