#!/usr/bin/env bash
# The untouched editor sleeps: with the window open and nothing happening for 5 s, all its
# threads together wake at most 25 times (each wake-up is one voluntary context switch). Then it
# is still awake to the user: a program chosen from the keyboard shows at once.
source "$(dirname "$0")/lib.sh"
start_xvfb

# The voluntary context switches of every thread of the program, summed; with DETAIL set, one
# "tid count name" line per thread into the file DETAIL.
switches() {
    local task total=0 name count
    : >"${1:-/dev/null}"
    for task in /proc/"$APP_PID"/task/*; do
        count=$(awk '/^voluntary_ctxt_switches:/ { print $2 }' "$task/status" 2>/dev/null || true)
        [[ -n $count ]] || continue
        name=$(cat "$task/comm" 2>/dev/null || echo "?")
        total=$((total + count))
        [[ -n ${1:-} ]] && echo "${task##*/} $count $name" >>"$1"
    done
    echo "$total"
}

start_app
wait_started
# The pointer leaves and the last frame is drawn. A tooltip or a repaint image still held lets go
# within a few seconds of stillness.
sleep 1
pointer_away
photo program-before "${ctl_program[@]}"
sleep 4

before=$(switches "$E2E_TMP/threads-before")
sleep 5
after=$(switches "$E2E_TMP/threads-after")
woken=$((after - before))
echo "wake-ups over 5 s idle: $woken"
if ((woken > 25)); then
    # A thread's name may hold blanks: the tid comes first, and the join is on it.
    echo "per thread (tid, count and name before, count and name after):" >&2
    join <(sort -k 1,1 "$E2E_TMP/threads-before") <(sort -k 1,1 "$E2E_TMP/threads-after") >&2 || true
    fail "the idle program woke $woken times in 5 s (at most 25)"
fi

# Asleep, not deaf: the next program, chosen from the keyboard, shows within the photo's polling.
open_popup program
xdotool key Down Return
wait_window_gone "$POPUP"
pointer_away
wait_photo_differs program-after "${ctl_program[@]}" program-before ||
    fail "the program selector did not show the choice made after the idle time"

close_window
wait_app_end
[[ $APP_STATUS == 0 ]] || fail "the program ended with status $APP_STATUS"
echo "PASS"
