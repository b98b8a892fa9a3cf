#!/usr/bin/env bash
# The window comes back where it was: five starts in a row, each ended by the window's close
# request, put the window at the same place and store the same position, without a window manager
# and under a real one (openbox, which frames the window with a border and a title bar).
source "$(dirname "$0")/lib.sh"
start_xvfb

# Starts openbox on the display and waits until it manages the screen.
start_openbox() {
    openbox --sm-disable >"$E2E_TMP/openbox.log" 2>&1 &
    WM_PID=$!
    for _ in $(seq 1 200); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        kill -0 "$WM_PID" 2>/dev/null || fail "openbox ended: $(cat "$E2E_TMP/openbox.log")"
        sleep 0.05
    done
    fail "openbox did not take the screen within 10 s"
}

# The window's client area on the screen once it has settled (the window manager may move it
# after mapping): "X,Y".
settled_position() {
    local last="" now
    for _ in $(seq 1 40); do
        # xwininfo's absolute corner is the client area's (xdotool adds the frame's offset again).
        now=$(xwininfo -id "$WIN" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x "," y }')
        [[ $now == "$last" ]] && break
        last=$now
        sleep 0.1
    done
    POSITION=$now
}

stored_position() { STORED="$(sed -n 's/^MainLeft=//p' "$SETTINGS"),$(sed -n 's/^MainTop=//p' "$SETTINGS")"; }

# Five starts; fails unless the window shows and is stored at one place from the second start on
# (the first places an unstored window in the middle of the screen).
five_starts() {
    local where=$1 first="" positions=() stored=()
    rm -f "$SETTINGS"
    for start in 1 2 3 4 5; do
        start_app
        settled_position
        positions+=("$POSITION")
        close_window
        wait_app_end
        stored_position
        stored+=("$STORED")
        [[ -z $first ]] && first=$POSITION
        [[ $POSITION == "$first" ]] || fail "$where: start $start shows the window at $POSITION, start 1 at $first (${positions[*]})"
        [[ $STORED == "${stored[0]}" ]] || fail "$where: start $start stored $STORED, start 1 ${stored[0]} (${stored[*]})"
    done
    echo "$where: window at ${positions[*]}; stored ${stored[*]}"
}

five_starts "no window manager"
start_openbox
five_starts "openbox"
# A position stored by hand is where the window's frame goes, title bar included: the client
# area sits inside it by the frame's extents.
printf '[Current]\nMainLeft=200\nMainTop=150\n' >"$SETTINGS"
start_app
settled_position
read -r left right top bottom < <(xprop -id "$WIN" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
[[ $POSITION == "$((200 + left)),$((150 + top))" ]] ||
    fail "openbox: a stored 200,150 shows the client area at $POSITION with frame extents $left $right $top $bottom"
close_window
wait_app_end
stored_position
[[ $STORED == "200,150" ]] || fail "openbox: 200,150 came back stored as $STORED"
echo "ok: the window stays where it was (frame extents $left $right $top $bottom)"
