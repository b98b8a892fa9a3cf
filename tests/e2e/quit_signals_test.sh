#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP end the program within a second whatever dialog is open, and the
# settings are still written: the desktop's file chooser (zenity, a program of its own that the
# window waits for), JUCE's own chooser, and the save question.
source "$(dirname "$0")/lib.sh"
start_xvfb
command -v zenity >/dev/null || fail "zenity is not installed (scripts/install-deps.sh test)"

# A PATH without the desktop's choosers, so that JUCE shows its own.
no_chooser_bin="$E2E_TMP/no-chooser-bin"
mkdir -p "$no_chooser_bin"
ln -s /usr/bin/* "$no_chooser_bin/"
rm -f "$no_chooser_bin/zenity" "$no_chooser_bin/kdialog"

# Sends SIGNAL to the program and fails unless it ends within a second with status 0, its
# settings written.
quit_by() {
    local signal=$1 what=$2 started ended
    rm -f "$SETTINGS"
    started=$(date +%s%N)
    kill "-$signal" "$APP_PID"
    for _ in $(seq 1 300); do
        kill -0 "$APP_PID" 2>/dev/null || break
        sleep 0.01
    done
    ended=$(date +%s%N)
    wait_app_end
    local ms=$(((ended - started) / 1000000))
    ((ms < 1000)) || fail "SIG$signal with $what open: the program ended after $ms ms"
    [[ $APP_STATUS == 0 ]] || fail "SIG$signal with $what open: exit status $APP_STATUS"
    grep -q '^MainLeft=' "$SETTINGS" 2>/dev/null || fail "SIG$signal with $what open: no settings written"
    echo "SIG$signal with $what open: ended after $ms ms, settings written"
}

# 1. The desktop's chooser (zenity), opened by file OPEN.
start_app
wait_started
click_on open
wait_named_window '^Open a Torvex MIDI 5 File$'
xprop -id "$FOUND" WM_CLASS | grep -qi zenity || fail "the chooser is not zenity's: $(xprop -id "$FOUND" WM_CLASS)"
chooser_pid=$(pgrep -x -P "$APP_PID" zenity) || fail "no zenity started by the program"
quit_by TERM "zenity's chooser"
for _ in $(seq 1 50); do
    kill -0 "$chooser_pid" 2>/dev/null || break
    sleep 0.02
done
! kill -0 "$chooser_pid" 2>/dev/null || fail "the program's zenity ($chooser_pid) still runs after the program ended"

# 2. JUCE's own chooser.
desktop_path=$APP_PATH
APP_PATH=$no_chooser_bin
start_app
APP_PATH=$desktop_path
wait_started
click_on open
wait_named_window '^Open a Torvex MIDI 5 File$'
xprop -id "$FOUND" WM_CLASS | grep -qvi zenity || fail "the chooser is zenity's, not JUCE's"
quit_by INT "JUCE's chooser"

# 3. The save question, asked by the window's close request over a change.
start_app
wait_started
open_popup programType
xdotool key Escape
wait_window_gone "$POPUP"
xdotool key Down
for _ in $(seq 1 100); do
    [[ $(xdotool getwindowname "$WIN") == *' *' ]] && break
    sleep 0.05
done
[[ $(xdotool getwindowname "$WIN") == *' *' ]] || fail "no change to ask about: the title is '$(xdotool getwindowname "$WIN")'"
close_window
wait_named_window '^Confirm$'
quit_by HUP "the save question"
echo "ok: every quit signal ended the program within a second with its settings written"
