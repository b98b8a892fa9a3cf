#!/usr/bin/env bash
# A user's send, driven through the window: choose the "Virtual Loopback" output, make program 2
# a "Different Settings" program, press SEND and answer yes. The button then says it waits for the
# device, the port received exactly one 690-byte dump with the edit in it, a save through the file
# chooser writes the same bytes, and after six seconds the button is ready again. The settings
# file names the port, and the next start opens it again.
source "$(dirname "$0")/lib.sh"
start_xvfb
export TORVEX_VIRTUAL_MIDI_RECORD="$E2E_TMP/sent-1.bin"
saved="$E2E_TMP/saved.syx"

start_app
wait_started
pointer_away
screenshot editor-default-template
photo send-no-port "${ctl_send[@]}"
photo port-none "${ctl_port[@]}"

# 1. The port: the selector's popup lists "(none)" and then the loopback.
open_popup port
xdotool key Down Return
wait_window_gone "$POPUP"
pointer_away
wait_photo_differs send-ready "${ctl_send[@]}" send-no-port || fail "SEND looks the same with and without a port"

# 2. Program 2 becomes a "Different Settings" program (the last program type); its first step
#    gets another setting.
choose_by_keys() { # selector name, then the keys after the popup is closed
    open_popup "$1"
    xdotool key Escape
    wait_window_gone "$POPUP"
    shift
    xdotool key "$@"
}
# The program takes the keys in its own time: the title is polled (at most 10 s).
wait_title() { # glob pattern
    for _ in $(seq 1 200); do
        TITLE=$(xdotool getwindowname "$WIN")
        # shellcheck disable=SC2053 # the pattern is a glob on purpose
        [[ $TITLE == $1 ]] && return 0
        sleep 0.05
    done
    return 1
}
choose_by_keys program Down
choose_by_keys programType Down Down Down Down Down
choose_by_keys step1 Down Down
pointer_away
wait_title '* \*' || fail "title '$TITLE' shows no change"
sleep 0.3 # the last keys' repaint
screenshot editor-different-settings

# 3. SEND, answered yes.
[[ ! -s $TORVEX_VIRTUAL_MIDI_RECORD ]] || fail "something was sent before SEND"
click_on send
answer_box y
pointer_away
wait_photo_differs send-waiting "${ctl_send[@]}" send-ready send-no-port ||
    fail "SEND does not change its look after the send"
screenshot editor-waiting-for-device

for _ in $(seq 1 40); do
    [[ $(stat -c %s "$TORVEX_VIRTUAL_MIDI_RECORD" 2>/dev/null || echo 0) -ge 690 ]] && break
    sleep 0.05
done
size=$(stat -c %s "$TORVEX_VIRTUAL_MIDI_RECORD" 2>/dev/null || echo 0)
[[ $size == 690 ]] || fail "the port received $size bytes, not one 690-byte dump"
byte() { od -A n -t x1 -j "$2" -N 1 "$1" | tr -d ' '; }
[[ $(byte "$TORVEX_VIRTUAL_MIDI_RECORD" 0) == f0 && $(byte "$TORVEX_VIRTUAL_MIDI_RECORD" 689) == f7 ]] ||
    fail "the dump does not run from F0 to F7"
# Program 2's block starts at 37: its type byte follows (5 is "Different Settings"), and its
# steps' settings are bytes 40, 42, ...: step 1 was changed, step 2 was not.
[[ $(byte "$TORVEX_VIRTUAL_MIDI_RECORD" 38) == 05 ]] || fail "program 2's type in the dump is not Different Settings"
[[ $(byte "$TORVEX_VIRTUAL_MIDI_RECORD" 40) != $(byte "$TORVEX_VIRTUAL_MIDI_RECORD" 42) ]] ||
    fail "program 2's first step in the dump is not the changed one"

# 4. file SAVE, through the chooser the program shows.
click_on save
wait_chooser 'Save a Torvex MIDI 5 File'
chooser_answer "$saved"
pointer_away
for _ in $(seq 1 40); do
    [[ -s $saved ]] && break
    sleep 0.05
done
cmp "$TORVEX_VIRTUAL_MIDI_RECORD" "$saved" || fail "the bytes sent differ from the saved file"
wait_title '* - saved.syx' || fail "title after saving: '$TITLE'"

# 5. Six seconds after the send the button is ready again (counted from the send, so at most
#    six more seconds from here).
wait_photo_equals send-after-wait send-ready "${ctl_send[@]}" 8 || fail "SEND not ready again after the wait"

# 6. Quit by the close request; the document is saved, so no save question may come. The
#    settings name the port.
close_window
for _ in $(seq 1 100); do
    kill -0 "$APP_PID" 2>/dev/null || break
    if xdotool search --onlyvisible --name '^Confirm$' >/dev/null 2>&1; then
        screenshot editor-unexpected-question
        fail "a save question on quitting right after a save"
    fi
    sleep 0.05
done
wait_app_end
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after closing"
out_section=$(sed -n '/^\[MIDI.out\]/,/^\[/p' "$SETTINGS")
grep -q -x 'Name0=Virtual Loopback' <<<"$out_section" || fail "MIDI.out does not name the port: $(cat "$SETTINGS")"
alias_section=$(sed -n '/^\[MIDI.alias\]/,/^\[/p' "$SETTINGS")
grep -q 'Virtual Loopback' <<<"$alias_section" || fail "MIDI.alias does not name the port: $(cat "$SETTINGS")"
grep -q -x -F "File=$saved" "$SETTINGS" || fail "the settings do not remember the saved file"

# 7. The next start opens the port again: the selector no longer shows "(none)" and SEND is ready.
export TORVEX_VIRTUAL_MIDI_RECORD="$E2E_TMP/sent-2.bin"
start_app
pointer_away
wait_photo_equals send-restart send-ready "${ctl_send[@]}" 5 || fail "SEND not ready after a new start"
photo port-restart "${ctl_port[@]}"
if photos_alike port-restart port-none; then fail "the port selector shows (none) after a new start"; fi
screenshot editor-restarted
close_window
wait_app_end
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after the second close"
[[ ! -s $TORVEX_VIRTUAL_MIDI_RECORD ]] || fail "the second run sent something"
echo "ok: one 690-byte dump sent and saved alike; the port is remembered"
