#!/usr/bin/env bash
# Editing comforts driven through the window: Tab and Return reach file OPEN; change program 1
# (type, first step) and program 2 (type), save with Ctrl+S as mid.syx, copy program 1 over
# program 3 from the program selector's context menu, make three more edits, undo them with
# Ctrl+Z, and save with Ctrl+S as final.syx. The saved file must be mid.syx with program 3 a copy
# of program 1, byte for byte. Another undo marks the change again, and Ctrl+Q asks first.
source "$(dirname "$0")/lib.sh"
start_xvfb
mid="$E2E_TMP/mid.syx"
final="$E2E_TMP/final.syx"

# A point of the plain background between the header and the program selector: a click there
# reaches the panel itself, and the pointer resting there shows no tooltip.
background=(450 100)
check_background_point "${background[@]}"

start_app
wait_started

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
# Opens a selector's list, closes it (the selector keeps the focus) and presses KEYS.
choose_by_keys() { # selector name, keys...
    open_popup "$1"
    xdotool key Escape
    wait_window_gone "$POPUP"
    shift
    if (($# > 0)); then xdotool key "$@"; fi
    sleep 0.2
}
# Ctrl+S and the chooser the program shows.
save_as() { # path
    xdotool key ctrl+s
    wait_chooser 'Save a Torvex MIDI 5 File'
    chooser_answer "$1"
    for _ in $(seq 1 40); do
        [[ -s $1 ]] && break
        sleep 0.05
    done
    [[ -s $1 ]] || fail "Ctrl+S did not write $1"
}
# Opens the program selector's context menu by a right click ("click") or, with the selector
# focused, by a key ("Menu" or "shift+F10"), then presses KEYS in it.
program_menu() { # click|KEY keys...
    local before how=$1
    shift
    before=$(xdotool search --onlyvisible --name '^menu$' 2>/dev/null || true)
    if [[ $how == click ]]; then
        control_centre program
        xdotool mousemove --window "$WIN" "${CENTRE[@]}" click 3
    else
        xdotool key "$how"
    fi
    for _ in $(seq 1 200); do
        POPUP=$(xdotool search --onlyvisible --name '^menu$' 2>/dev/null | grep -v -x -F "${before:-none}" | head -n 1 || true)
        [[ -n $POPUP ]] && break
        sleep 0.05
    done
    [[ -n $POPUP ]] || fail "no context menu on the program selector"
    xdotool key "$@"
    wait_window_gone "$POPUP"
    sleep 0.2
}

# 0. From the keyboard alone: before any click Tab reaches the first control of the layout,
#    file OPEN, and Return presses it.
xdotool mousemove --window "$WIN" "${background[@]}"
sleep 0.1
photo open-unfocused "${ctl_open[@]}"
xdotool key Tab
wait_photo_differs open-focused "${ctl_open[@]}" open-unfocused || fail "file OPEN shows no keyboard focus after Tab"
xdotool key Return
wait_chooser 'Open a Torvex MIDI 5 File'
chooser_cancel

# 1. Program 1: "Step Portamento" and another first step; program 2 (Ctrl+Page Down):
#    "Loop Portamento".
choose_by_keys programType Down
wait_title '* \*' || fail "title '$TITLE' shows no change"
choose_by_keys step1 Down
xdotool key ctrl+Next
choose_by_keys programType Up
save_as "$mid"
wait_title '* - mid.syx' || fail "title after the first save: '$TITLE'"

# 2. Back to program 1 (Ctrl+Page Up, after a click on the background), copy it (the menu key
#    on the focused program selector), and paste it over program 3 (right click). Shift+F10
#    opens the same menu.
click_at "${background[@]}"
xdotool key ctrl+Prior
sleep 0.2
choose_by_keys program
program_menu Menu Return # "Copy program": opened by a key, the menu starts on its first item
xdotool key ctrl+Next ctrl+Next
sleep 0.2
program_menu shift+F10 Escape
program_menu click Down Down Return # "Paste over program 3"
wait_title '* - mid.syx \*' || fail "the paste did not mark the settings changed: '$TITLE'"
screenshot editor-undo-pasted

# 3. Three more edits (two steps of program 3 and the MIDI channel), then three undos.
choose_by_keys step1 Down
choose_by_keys step2 Down
choose_by_keys midiChannel Up
xdotool key ctrl+z ctrl+z ctrl+z
sleep 0.3
pointer_away
screenshot editor-undo-undone
wait_title '* - mid.syx \*' || fail "title after the undos: '$TITLE'"

# 4. Ctrl+S again; the expected file is mid.syx with program 3's block (bytes 73..108) taken from
#    program 1's (bytes 1..36) except its program number (byte 73).
xdotool mousemove --window "$WIN" "${background[@]}"
save_as "$final"
wait_title '* - final.syx' || fail "title after the second save: '$TITLE'"
cp "$mid" "$E2E_TMP/expected.syx"
dd if="$mid" of="$E2E_TMP/expected.syx" bs=1 skip=2 seek=74 count=35 conv=notrunc status=none
cmp "$E2E_TMP/expected.syx" "$final" || fail "the saved file is not mid.syx with program 1 pasted over program 3"
cmp -s "$mid" "$final" && fail "the paste was undone too"
byte() { od -A n -t x1 -j "$2" -N 1 "$1" | tr -d ' '; }
[[ $(byte "$final" 2) == 03 && $(byte "$final" 74) == 03 ]] || fail "programs 1 and 3 are not Step Portamento"
[[ $(byte "$final" 38) == 02 ]] || fail "program 2 is not Loop Portamento"

# 5. One more undo leaves the saved state (the title marks it), and Ctrl+Q asks the save question;
#    "Yes" and then Escape in the chooser keep the program running with the change; the next
#    Ctrl+Q and "No" end the program and final.syx stays as saved.
click_at "${background[@]}"
xdotool key ctrl+z
wait_title '* - final.syx \*' || fail "an undo after the save does not mark the change: '$TITLE'"
xdotool key ctrl+q
answer_box y
wait_named_window '^Save a Torvex MIDI 5 File$'
saver=$FOUND
xdotool key Escape
wait_window_gone "$saver"
sleep 0.5
kill -0 "$APP_PID" 2>/dev/null || fail "Yes and a cancelled chooser ended the program"
wait_title '* - final.syx \*' || fail "Yes and a cancelled chooser lost the change: '$TITLE'"
xdotool key ctrl+q
answer_box n
wait_app_end
[[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after Ctrl+Q"
cmp "$E2E_TMP/expected.syx" "$final" || fail "final.syx changed after the save"
echo "ok: two programs changed, one pasted over another, three undos, Ctrl+S wrote the expected dump"
