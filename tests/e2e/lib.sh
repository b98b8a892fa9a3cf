# Shared steps of the end-to-end scripts (sourced). Each script gets a private X server, a fresh
# home folder (so a fresh settings folder) and the virtual MIDI service.
#
# A script runs as a user's desktop has it, in the ways tests/e2e/CMakeLists.txt sets:
#   TORVEX_E2E_WM=openbox   a window manager (Debian's openbox) on the server; else none
#   TORVEX_E2E_CHOOSER=own  the program finds no desktop file chooser (zenity, kdialog) on its
#                           PATH and shows JUCE's own; else it finds what the machine has
# A failure keeps the program's log and a picture of the screen in TORVEX_E2E_OUT, named after
# TORVEX_E2E_NAME (the test's name), and says where they are.
set -euo pipefail

: "${TORVEX_APP:?TORVEX_APP names the built program}"
: "${TORVEX_XCLOSE:?TORVEX_XCLOSE names the close helper}"
: "${TORVEX_LAYOUT:?TORVEX_LAYOUT names the layout in shell form, <build>/layout/layout.sh}"
E2E_OUT=${TORVEX_E2E_OUT:-/tmp/torvex-e2e}
# The waits for the program's window and for its end are set for a build made for use; a
# sanitizer's build reads and writes the settings many times slower, and its tests stretch those
# two waits by this factor (tests/e2e/CMakeLists.txt).
WAIT_SCALE=${TORVEX_E2E_WAIT_SCALE:-1}
E2E_NAME=${TORVEX_E2E_NAME:-$(basename "$0" .sh)}
E2E_WM=${TORVEX_E2E_WM:-none}
E2E_CHOOSER=${TORVEX_E2E_CHOOSER:-desktop}
mkdir -p "$E2E_OUT"
rm -f "$E2E_OUT/$E2E_NAME-failed.png" "$E2E_OUT/$E2E_NAME-failed.log"

fail() {
    echo "FAIL: $*" >&2
    # What the user would have seen and what the program said, kept beyond the private folder.
    local shot="$E2E_OUT/$E2E_NAME-failed.png" log="$E2E_OUT/$E2E_NAME-failed.log"
    if [[ -n ${DISPLAY:-} ]] && import -window root "$shot" 2>/dev/null; then
        echo "FAIL: the screen at the failure: $shot" >&2
    fi
    if [[ -f ${E2E_TMP:-}/app.log ]]; then
        cp "$E2E_TMP/app.log" "$log"
        echo "FAIL: the program's log: $log" >&2
    fi
    exit 1
}

# Where the window's controls are: layout_names and one array ctl_<name>=(x y width height) per
# control, in panel pixels, written at build time from the editor's layout (torvex_layout). A
# script names a control by its name there and never writes its rectangle down.
[[ -f $TORVEX_LAYOUT ]] || fail "no layout at $TORVEX_LAYOUT (build the target torvex_layout)"
# shellcheck source=/dev/null # generated at build time
source "$TORVEX_LAYOUT"

E2E_TMP=$(mktemp -d)
export HOME="$E2E_TMP/home"
mkdir -p "$HOME"
# The single-instance channel lives here: a private one, so other instances never interfere.
export XDG_RUNTIME_DIR="$E2E_TMP/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export TORVEX_MIDI_SERVICE=virtual
SETTINGS="$HOME/.Torvex Halden/Torvex MIDI 5.kvps"
APP_PID=""
XVFB_PID=""
WM_PID=""

# The program's PATH: this one, or (TORVEX_E2E_CHOOSER=own) a copy of it in links without the
# desktop's file choosers, which JUCE looks for with "which".
APP_PATH=$PATH
if [[ $E2E_CHOOSER == own ]]; then
    mkdir -p "$E2E_TMP/bin"
    IFS=: read -r -a path_folders <<<"$PATH"
    for folder in "${path_folders[@]}"; do
        # A name met again in a later folder keeps its first link, as PATH's search would.
        [[ -d $folder ]] && find "$folder" -maxdepth 1 ! -type d ! -name zenity ! -name kdialog \
            -exec ln -s -t "$E2E_TMP/bin" {} + 2>/dev/null || true
    done
    APP_PATH=$E2E_TMP/bin
fi

cleanup() {
    [[ -n $APP_PID ]] && kill -9 "$APP_PID" 2>/dev/null || true
    [[ -n $WM_PID ]] && kill "$WM_PID" 2>/dev/null || true
    [[ -n $XVFB_PID ]] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$E2E_TMP"
}
trap cleanup EXIT

# Starts a private X server, of E2E_SCREEN (WIDTHxHEIGHTxDEPTH, default 1440x900x24).
start_xvfb() {
    # The server picks a free display number itself and writes it to the descriptor, so scripts
    # started at the same moment never share one.
    local number_file="$E2E_TMP/display"
    rm -f "$number_file"
    Xvfb -displayfd 3 -screen 0 "${E2E_SCREEN:-1440x900x24}" -nolisten tcp -noreset 3>"$number_file" >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 1 200); do
        if [[ -s $number_file ]]; then
            export DISPLAY=":$(head -n 1 "$number_file")"
            xdpyinfo >/dev/null 2>&1 || fail "the X server on $DISPLAY does not answer"
            "$TORVEX_XCLOSE" --intern
            [[ $E2E_WM == none ]] || start_window_manager
            return 0
        fi
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.05
    done
    fail "no X server could be started"
}

# Starts the window manager E2E_WM on the server and waits until it manages the screen (it then
# names its check window on the root window).
start_window_manager() {
    [[ $E2E_WM == openbox ]] || fail "unknown window manager '$E2E_WM'"
    command -v openbox >/dev/null || fail "openbox is not installed (scripts/install-deps.sh test)"
    openbox --sm-disable >"$E2E_TMP/wm.log" 2>&1 &
    WM_PID=$!
    for _ in $(seq 1 200); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        kill -0 "$WM_PID" 2>/dev/null || break
        sleep 0.05
    done
    fail "openbox did not start: $(cat "$E2E_TMP/wm.log")"
}

# Polls until the program's window is visible (at most 10 s, times WAIT_SCALE); sets WIN.
wait_window() {
    local pattern=${1:-Torvex MIDI 5}
    for _ in $(seq 1 $((200 * WAIT_SCALE))); do
        WIN=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1 || true)
        if [[ -n $WIN ]]; then
            [[ $E2E_WM == none ]] || wait_window_placed
            return 0
        fi
        kill -0 "$APP_PID" 2>/dev/null || fail "the program ended before its window showed (log: $(cat "$E2E_TMP/app.log"))"
        sleep 0.05
    done
    fail "no window named '$pattern' within $((10 * WAIT_SCALE)) s"
}

# Under a window manager: polls until WIN's place on the screen has stayed the same for 0.3 s
# (the manager frames and places a window after it shows), at most 5 s.
wait_window_placed() {
    local last="" now same=0
    for _ in $(seq 1 100); do
        now=$(window_origin "$WIN" && echo "${ORIGIN[*]}")
        if [[ $now == "$last" ]]; then
            ((++same >= 6)) && return 0
        else
            same=0
            last=$now
        fi
        sleep 0.05
    done
}

# Sets ORIGIN=(x y) to where window ID's client area starts on the screen. (xdotool's geometry
# counts a window manager's frame in twice.)
window_origin() {
    ORIGIN=($(xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }'))
}

# Sets X Y WIDTH HEIGHT of WIN: its size, and its place as a position the program asks for puts
# it: the window's own origin without a window manager; under one, its frame's outer corner (a
# window manager puts the frame where the program asks, by the default gravity, and the client
# area within it by the frame's extents).
window_geometry() {
    local WINDOW SCREEN extents left top
    eval "$(xdotool getwindowgeometry --shell "$WIN")"
    window_origin "$WIN"
    X=${ORIGIN[0]}
    Y=${ORIGIN[1]}
    if [[ $E2E_WM != none ]]; then
        extents=$(xprop -id "$WIN" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p')
        IFS=', ' read -r left _ top _ <<<"$extents"
        X=$((X - ${left:-0}))
        Y=$((Y - ${top:-0}))
    fi
}

start_app() {
    PATH=$APP_PATH "$TORVEX_APP" "$@" >>"$E2E_TMP/app.log" 2>&1 &
    APP_PID=$!
    wait_window
}

# Polls until the program has started, as a user sees it: its window shows a program in the
# program selector, or it shows a box of its own (at most 10 s, times WAIT_SCALE). The window
# appears with empty, disabled selectors and the start flow fills them about 20 ms later (much
# later on a busy machine); a click on a selector before that is lost, as it would be for a user.
# For a window at 1x or 2x, whole on the screen: the program selector is photographed where the
# window's size says it is.
wait_started() {
    local WINDOW X Y WIDTH HEIGHT SCREEN scale dark box
    eval "$(xdotool getwindowgeometry --shell "$WIN")"
    scale=$((WIDTH / layout_width))
    ((scale >= 1)) || scale=1
    control_rect program
    for _ in $(seq 1 $((100 * WAIT_SCALE))); do
        # The selector's text is drawn in black on grey: an empty selector has no dark pixel.
        photo started-program $((RECT[0] * scale)) $((RECT[1] * scale)) $((RECT[2] * scale)) $((RECT[3] * scale))
        dark=$(convert "$E2E_TMP/started-program.png" -colorspace gray -threshold 35% -negate \
            -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || echo 0)
        ((dark > 10)) && return 0
        # A box has a title; a tooltip has none.
        box=$(xdotool search --onlyvisible --pid "$APP_PID" --name '.' 2>/dev/null | grep -v -x -F "$WIN" | head -n 1 || true)
        [[ -n $box ]] && return 0
        kill -0 "$APP_PID" 2>/dev/null || fail "the program ended before it started (log: $(cat "$E2E_TMP/app.log"))"
        sleep 0.1
    done
    fail "the window shows no program within $((10 * WAIT_SCALE)) s of appearing"
}

# Waits for the program to end (at most 20 s, times WAIT_SCALE); sets APP_STATUS.
wait_app_end() {
    for _ in $(seq 1 $((400 * WAIT_SCALE))); do
        if ! kill -0 "$APP_PID" 2>/dev/null; then
            APP_STATUS=0
            wait "$APP_PID" || APP_STATUS=$?
            APP_PID=""
            return 0
        fi
        sleep 0.05
    done
    fail "the program did not end within $((20 * WAIT_SCALE)) s"
}

close_window() { "$TORVEX_XCLOSE" "$WIN"; }

screenshot() { import -window root "$E2E_OUT/$1.png"; }

# Counts the times a file is replaced (written whole, then renamed into place) while a command runs.
count_replacements() {
    local file=$1
    shift
    local dir
    dir=$(dirname "$file")
    mkdir -p "$dir"
    inotifywait -m -q -e moved_to --format '%f' "$dir" >"$E2E_TMP/inotify.log" 2>/dev/null &
    local watcher=$!
    sleep 0.3
    "$@"
    sleep 0.3
    kill "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    REPLACEMENTS=$(grep -c -x -F "$(basename "$file")" "$E2E_TMP/inotify.log" || true)
}

# ---- Pointer, keyboard and pictures.
# Without a window manager the keyboard goes to the window under the pointer, and the panel's
# coordinates are the window's.

# Sets RECT=(x y width height) to the rectangle of the control NAME of the layout.
control_rect() {
    declare -p "ctl_$1" >/dev/null 2>&1 || fail "the layout has no control '$1'"
    local -n rect_of_control="ctl_$1"
    RECT=("${rect_of_control[@]}")
}

# Sets CENTRE=(x y) to the centre of the control NAME, in panel coordinates.
control_centre() {
    control_rect "$1"
    CENTRE=($((RECT[0] + RECT[2] / 2)) $((RECT[1] + RECT[3] / 2)))
}

# Fails unless the point X Y lies on the plain background, outside every control of the layout:
# for the points a script clicks or rests the pointer on to reach the panel itself.
check_background_point() {
    local name
    for name in "${layout_names[@]}"; do
        control_rect "$name"
        if (($1 >= RECT[0] && $1 < RECT[0] + RECT[2] && $2 >= RECT[1] && $2 < RECT[1] + RECT[3])); then
            fail "the point $1,$2 meant to be background lies on the control '$name'"
        fi
    done
}

# Clicks at panel coordinates X Y of WIN; the pointer stays there, so keys that follow reach WIN.
# The button is held 0.1 s, as a hand holds it: a press and release at the same instant can close
# a selector's popup as it opens (under openbox, once the pointer has rested outside the window
# for two seconds or more, every time).
click_at() {
    xdotool mousemove --window "$WIN" "$1" "$2" mousedown 1
    sleep 0.1
    xdotool mouseup 1
    sleep 0.2
}

# Clicks at the centre of the control NAME.
click_on() {
    control_centre "$1"
    click_at "${CENTRE[@]}"
}

# Moves the pointer off every window, so that no tooltip appears in a picture (the screen's
# corner, far beyond the window).
pointer_away() { xdotool mousemove 1430 890; sleep 0.1; }

# Polls until a visible window whose name matches PATTERN (a regular expression) shows, at most
# 10 s; sets FOUND.
wait_named_window() {
    for _ in $(seq 1 200); do
        FOUND=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
        [[ -n $FOUND ]] && return 0
        sleep 0.05
    done
    fail "no window named '$1' within 10 s"
}

# Polls until window ID is no longer visible, at most 10 s.
wait_window_gone() {
    local name
    name=$(xdotool getwindowname "$1" 2>/dev/null || true)
    for _ in $(seq 1 200); do
        xdotool search --onlyvisible --name '.*' 2>/dev/null | grep -q -x -F "$1" || return 0
        sleep 0.05
    done
    fail "window $1 ('$name', $(window_class "$1")) still visible after 10 s"
}

# The class of window ID (WM_CLASS, its second part): the program's own windows carry the
# program's, a desktop chooser its own.
window_class() {
    xprop -id "$1" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS([^)]*) = "[^"]*", "\([^"]*\)"$/\1/p'
}

# Waits for a question box titled TITLE (default "Confirm") and answers it with KEY.
answer_box() {
    local key=$1 title=${2:-Confirm}
    wait_named_window "^$title\$"
    local box=$FOUND
    xdotool mousemove --window "$box" 5 5
    sleep 0.1
    xdotool key "$key"
    wait_window_gone "$box"
}

# Photographs the rectangle X Y W H of WIN (panel coordinates) into $E2E_TMP/NAME.png. A
# control's rectangle is its layout array: photo NAME "${ctl_send[@]}".
photo() {
    local name=$1 x=$2 y=$3 w=$4 h=$5
    window_origin "$WIN"
    import -window root -crop "${w}x$h+$((ORIGIN[0] + x))+$((ORIGIN[1] + y))" +repage "$E2E_TMP/$name.png"
}

# The number of pixels in which two of those photographs differ (0: identical).
pixel_difference() {
    compare -metric AE "$E2E_TMP/$1.png" "$E2E_TMP/$2.png" null: 2>&1 >/dev/null | awk '{ printf "%d\n", $1 }'
}

# Two photographs of a control "look alike" when fewer than PHOTO_TOLERANCE pixels differ: the
# anti-aliased edges of a control can come out a few pixels different after a partial repaint
# than after the window's first paint, while a changed text or enabled state changes hundreds.
PHOTO_TOLERANCE=${PHOTO_TOLERANCE:-50}
photos_alike() { (($(pixel_difference "$1" "$2") < PHOTO_TOLERANCE)); }

# Photographs the rectangle as NAME until it looks like the photograph WANT, at most SECONDS (10).
wait_photo_equals() {
    local name=$1 want=$2 x=$3 y=$4 w=$5 h=$6 seconds=${7:-10}
    local tries=$((seconds * 10))
    for _ in $(seq 1 "$tries"); do
        photo "$name" "$x" "$y" "$w" "$h"
        photos_alike "$name" "$want" && return 0
        sleep 0.1
    done
    return 1
}

# Clicks the selector (a ComboBox) NAME of the layout and waits for its popup; sets POPUP. Keys
# that follow reach the popup: Down/Up move, Return chooses, Escape closes it (the selector keeps
# the keyboard focus, and Down/Up then choose the next/previous item).
open_popup() {
    local before
    before=$(xdotool search --onlyvisible --name '^menu$' 2>/dev/null || true)
    click_on "$1"
    for _ in $(seq 1 200); do
        POPUP=$(xdotool search --onlyvisible --name '^menu$' 2>/dev/null | grep -v -x -F "${before:-none}" | head -n 1 || true)
        [[ -n $POPUP ]] && return 0
        sleep 0.05
    done
    fail "no popup opened by a click on '$1'"
}

# Photographs the rectangle as NAME until it looks unlike each of the photographs OTHERS, at most
# 5 s (a control repaints shortly after its change). Usage: wait_photo_differs NAME X Y W H OTHERS...
wait_photo_differs() {
    local name=$1 x=$2 y=$3 w=$4 h=$5
    shift 5
    local other same
    for _ in $(seq 1 50); do
        photo "$name" "$x" "$y" "$w" "$h"
        same=0
        for other in "$@"; do
            photos_alike "$name" "$other" && same=1
        done
        [[ $same == 0 ]] && return 0
        sleep 0.1
    done
    return 1
}

# ---- The file chooser the program shows: JUCE's own, or the desktop's (zenity) when the program
# finds one. Which one opened is read from its window, never assumed.

# Waits for the chooser titled TITLE; sets CHOOSER (its window) and CHOOSER_KIND (own, zenity).
wait_chooser() {
    wait_named_window "^$1\$"
    CHOOSER=$FOUND
    local class
    class=$(window_class "$CHOOSER")
    if [[ $class == "$(window_class "$WIN")" ]]; then
        CHOOSER_KIND=own
    elif [[ ${class,,} == zenity ]]; then
        CHOOSER_KIND=zenity
    else
        fail "the chooser '$1' is a window of class '$class', neither the program's nor zenity's"
    fi
    if [[ $E2E_CHOOSER == own && $CHOOSER_KIND != own ]]; then
        fail "the program showed the $CHOOSER_KIND chooser with none on its PATH"
    fi
    CHOOSER_SAVES=0
    [[ $1 == Save* ]] && CHOOSER_SAVES=1
    echo "the chooser '$1' is $CHOOSER_KIND's"
    # The keyboard: a window manager focuses the chooser as it appears. Without one JUCE's
    # chooser takes keys under the pointer, while GTK's takes them only once it has the focus.
    local WINDOW X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$CHOOSER")"
    xdotool mousemove --window "$CHOOSER" $((WIDTH / 2)) 10
    if [[ $E2E_WM == none && $CHOOSER_KIND != own ]]; then
        xdotool windowfocus --sync "$CHOOSER"
    fi
    sleep 0.3
}

# Answers the open chooser with the file PATH (to save or to open) and waits until it is gone.
chooser_answer() {
    local path=$1 WINDOW X Y WIDTH HEIGHT SCREEN
    if [[ $CHOOSER_KIND == own ]]; then
        # A path typed into its "file:" box and Return move the chooser to that folder and name;
        # a second Return takes it.
        eval "$(xdotool getwindowgeometry --shell "$CHOOSER")"
        xdotool mousemove --window "$CHOOSER" $((WIDTH / 2)) $((HEIGHT - 64)) click 1
        sleep 0.2
        # The box has the focus as the chooser opens, so the click only placed the caret in it.
        xdotool key ctrl+a
        xdotool type --delay 5 "$path"
        xdotool key Return
        sleep 0.3
        xdotool key Return
    else
        # GTK's chooser takes a whole path: to save, in its name box (focused, the suggested
        # name in it); to open, in its location box, which a typed "/" opens.
        ((CHOOSER_SAVES)) && xdotool key ctrl+a
        xdotool type --delay 5 "$path"
        sleep 0.2
        xdotool key Return
    fi
    wait_window_gone "$CHOOSER"
}

# Closes the open chooser with Escape, choosing nothing.
chooser_cancel() {
    xdotool key Escape
    wait_window_gone "$CHOOSER"
}
