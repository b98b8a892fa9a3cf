#!/usr/bin/env bash
# The window drawn at a scale: --scale, the settings file's Scale key, GDK_SCALE and the X
# resource Xft.dpi each give the window the background's size times the scale on a large screen,
# in that order of precedence; a refused value is named on standard error and leaves the plain
# scale; the stored position stays in logical pixels. On a small screen a scale too large is
# lowered until the window fits, and the program says so. At 2x (from Xft.dpi and from GDK_SCALE)
# the window's photograph, halved, is close to the photograph of the window at 1x.
source "$(dirname "$0")/lib.sh"
E2E_SCREEN=2560x1600x24 start_xvfb

background="$(dirname "$TORVEX_APP")/resources/background.png"
[[ -f $background ]] || fail "no background picture at $background"
[[ -f ${background%.png}@2x.png ]] || fail "no double-size background beside $background"
read -r bg_w bg_h < <(identify -format '%w %h\n' "$background")
read -r bg2_w bg2_h < <(identify -format '%w %h\n' "${background%.png}@2x.png")
[[ $bg2_w == $((2 * bg_w)) && $bg2_h == $((2 * bg_h)) ]] || fail "background@2x.png is ${bg2_w}x$bg2_h, background.png ${bg_w}x$bg_h"

# Polls until the window's size on the server is W x H (X applies a size asynchronously).
wait_size() {
    for _ in $(seq 1 100); do
        window_geometry
        [[ $WIDTH == "$1" && $HEIGHT == "$2" ]] && return 0
        sleep 0.05
    done
    return 1
}

# CASE W H [ARGS...]: starts the program with ARGS, checks that its window is W x H, closes it.
# The settings file, the environment and the server's resources are the caller's. With PHOTO set,
# the whole window is photographed as $PHOTO first (in $E2E_TMP, and copied to $E2E_OUT).
run_case() {
    local name=$1 want_w=$2 want_h=$3
    shift 3
    start_app "$@"
    wait_size "$want_w" "$want_h" || fail "$name: the window is ${WIDTH}x$HEIGHT, want ${want_w}x$want_h"
    if [[ -n ${PHOTO:-} ]]; then
        # The pointer away in the screen's corner, so that no control shows itself hovered.
        xdotool mousemove 2559 1599
        sleep 0.5
        photo "$PHOTO" 0 0 "$WIDTH" "$HEIGHT"
        cp "$E2E_TMP/$PHOTO.png" "$E2E_OUT/$PHOTO.png"
    fi
    close_window
    wait_app_end
    [[ $APP_STATUS == 0 ]] || fail "$name: exit status $APP_STATUS"
    echo "ok: $name gives ${WIDTH}x$HEIGHT"
}

# The difference between the photograph NAME of a window at 2x, halved, and the photograph ONE of
# it at 1x: ImageMagick's root mean square error, 0 (the same) to 1. Text drawn at 2x is shaped
# for its size, not a copy of the 1x text, so it is never 0 (about 0.04 here); the 1x window
# against itself moved down by two pixels gives about 0.15.
halved_difference() {
    convert "$E2E_TMP/$1.png" -filter box -resize 50% "$E2E_TMP/$1-halved.png"
    # compare's status says whether the two differ at all, which they always do here.
    { compare -metric RMSE "$E2E_TMP/$1-halved.png" "$E2E_TMP/$2.png" null: 2>&1 || true; } |
        sed -n 's/.*(\(.*\)).*/\1/p'
}
HALVED_TOLERANCE=0.08

settings_scale() {
    mkdir -p "$(dirname "$SETTINGS")"
    printf '[Current]\nScale=%s\n' "$1" >"$SETTINGS"
}

# 1. The option, with a file named after it: the file is opened, not taken for the scale's value.
# A dump as the program's default template is: 0xF0, 19 programs, the device settings, 0xF7.
dump="$E2E_TMP/live.syx"
perl -e 'print chr(0xF0); for my $p (1 .. 19) { print chr($p), chr(0), (chr(0) . chr(0x2B)) x 16, chr(0x10), chr(0x25) }
         print map { chr } 0x11, 0x19, 0x04, 0x0E, 0xF7' >"$dump"
[[ $(stat -c %s "$dump") == 690 ]] || fail "the dump made for the test is $(stat -c %s "$dump") bytes"
start_app --scale 2 "$dump"
wait_size $((2 * bg_w)) $((2 * bg_h)) || fail "--scale 2: the window is ${WIDTH}x$HEIGHT"
wait_started
sleep 0.5
screenshot window-scale-2
[[ $(xdotool getwindowname "$WIN") == *live.syx* ]] || fail "--scale 2 FILE: the title '$(xdotool getwindowname "$WIN")' names no live.syx"
x_on_screen=$X y_on_screen=$Y
close_window
wait_app_end
# The position is stored in logical pixels: half the screen pixels at scale 2. Under a window
# manager it is the frame's corner, and a frame's border of one screen pixel is half a logical
# pixel: the stored position, doubled, is within one screen pixel of the corner, and a restart
# puts the window back there, within one screen pixel.
stored_left=$(sed -n 's/^MainLeft=//p' "$SETTINGS")
stored_top=$(sed -n 's/^MainTop=//p' "$SETTINGS")
within_a_pixel() { (($1 - $2 <= 1 && $2 - $1 <= 1)); }
within_a_pixel $((2 * stored_left)) "$x_on_screen" && within_a_pixel $((2 * stored_top)) "$y_on_screen" ||
    fail "window at $x_on_screen,$y_on_screen on the screen, stored $stored_left,$stored_top"
start_app --scale 2
wait_size $((2 * bg_w)) $((2 * bg_h)) || fail "--scale 2 restarted: the window is ${WIDTH}x$HEIGHT"
sleep 0.3
window_geometry
within_a_pixel "$X" "$x_on_screen" && within_a_pixel "$Y" "$y_on_screen" ||
    fail "--scale 2: the window at $x_on_screen,$y_on_screen, stored $stored_left,$stored_top, restarted at $X,$Y"
close_window
wait_app_end
echo "ok: --scale 2 FILE gives ${WIDTH}x$HEIGHT, the file opened, the position stored as $stored_left,$stored_top" \
    "(the window at $x_on_screen,$y_on_screen, restarted at $X,$Y)"
rm -f "$SETTINGS"

# 2. The other sources, and which wins.
settings_scale 1.5
run_case "Scale=1.5" $((3 * bg_w / 2)) $((3 * bg_h / 2))
run_case "--scale 1 over Scale=1.5" "$bg_w" "$bg_h" --scale=1
settings_scale huge
GDK_SCALE=2 run_case "GDK_SCALE=2 after Scale=huge" $((2 * bg_w)) $((2 * bg_h))
grep -q -x -F 'Scale in the settings file "huge" is ignored: the window'"'"'s scale is 1, 1.25, 1.5, 2 or 3.' "$E2E_TMP/app.log" ||
    fail "Scale=huge: the program said '$(cat "$E2E_TMP/app.log")'"
rm -f "$SETTINGS"
run_case "--scale abc" "$bg_w" "$bg_h" --scale abc
grep -q -x -F -e '--scale "abc" is ignored: the window'"'"'s scale is 1, 1.25, 1.5, 2 or 3.' "$E2E_TMP/app.log" ||
    fail "--scale abc: the program said '$(cat "$E2E_TMP/app.log")'"
PHOTO=window-1x run_case "plain" "$bg_w" "$bg_h"
PHOTO=window-gdk-scale-2 GDK_SCALE=2 run_case "GDK_SCALE=2" $((2 * bg_w)) $((2 * bg_h))
printf 'Xft.dpi:\t192\n' | xrdb -nocpp -merge
PHOTO=window-xft-dpi-192 run_case "Xft.dpi 192" $((2 * bg_w)) $((2 * bg_h))
for shot in window-gdk-scale-2 window-xft-dpi-192; do
    difference=$(halved_difference "$shot" window-1x)
    [[ -n $difference ]] || fail "$shot: no difference measured"
    awk -v d="$difference" -v t="$HALVED_TOLERANCE" 'BEGIN { exit !(d <= t) }' ||
        fail "$shot: halved, it differs from the 1x window by $difference (at most $HALVED_TOLERANCE)"
    echo "ok: $shot, halved, differs from the 1x window by $difference (root mean square, 0 to 1)"
done
GDK_SCALE=1 run_case "GDK_SCALE=1 over Xft.dpi 192" "$bg_w" "$bg_h"

# 3. A small screen: the window stays within it, at the largest eighth that fits (1.25 for the
#    usual 500 x 610 background on 1024 x 768). Its stored position may lose a pixel to JUCE's
#    rounding to and from screen pixels once (less than eight at an eighth), then stays put.
kill "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null || true
E2E_SCREEN=1024x768x24 start_xvfb
rm -f "$SETTINGS"
placed=""
for run in first second third; do
    start_app --scale 2
    for _ in $(seq 1 100); do
        window_geometry
        ((HEIGHT < 2 * bg_h)) && break
        sleep 0.05
    done
    sleep 0.3
    window_geometry
    ((X >= 0 && Y >= 0 && X + WIDTH <= 1024 && Y + HEIGHT <= 768)) ||
        fail "on 1024x768 the window is ${WIDTH}x$HEIGHT at $X,$Y"
    ((HEIGHT > 768 - bg_h / 8)) || fail "on 1024x768 the window is only ${WIDTH}x$HEIGHT: it could be larger"
    [[ $run != third || $placed == "$X,$Y" ]] || fail "on 1024x768 the window moved from $placed to $X,$Y"
    placed="$X,$Y"
    [[ $run == first ]] && screenshot window-scale-small-screen
    grep -q -F 'would not fit the screen (1024 x 768 pixels)' "$E2E_TMP/app.log" ||
        fail "on 1024x768 the program said '$(cat "$E2E_TMP/app.log")'"
    close_window
    wait_app_end
done
echo "ok: --scale 2 on 1024x768 gives ${WIDTH}x$HEIGHT, at $X,$Y from the second start on"
