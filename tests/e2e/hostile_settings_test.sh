#!/usr/bin/env bash
# Hostile settings files, pictures and language files. For each case the program starts with a
# fresh home folder, shows its window on the screen at a usable size, ends on the window's close
# request with status 0 and writes a sound settings file (it reads, its position is two integers
# the placement keeps, no zero byte, no stale lists), then starts once more with that file, keeps
# what the user had (the remembered file and port) where the damaged file still held them, and
# ends on SIGTERM, again with status 0 and a sound file.
# Picture cases run a copy of the program (the executable linked, the resources copied) whose
# background.png is damaged; the build's own files are never touched.
source "$(dirname "$0")/lib.sh"
start_xvfb
started=$SECONDS

readonly SCREEN_W=1440 SCREEN_H=900
readonly BUILT_APP=$TORVEX_APP
BUILT_RESOURCES="$(dirname "$BUILT_APP")/resources"
readonly BUILT_RESOURCES
read -r BG_W BG_H < <(identify -format '%w %h\n' "$BUILT_RESOURCES/background.png")
readonly PLAIN_W=365 PLAIN_H=255
readonly LIVE="$E2E_TMP/dumps/live.syx"
readonly WORK="$E2E_TMP/work"
mkdir -p "$WORK" "$E2E_TMP/cases"

# ---- the cases' files

# What a run that remembered a file and chose the virtual port left.
real_settings() {
    printf '[Current]\nMainLeft=100\nMainTop=50\nFile=%s\nDocumentsDir=%s\n\n' "$LIVE" "$E2E_TMP/docs"
    printf '[MIDI.alias]\nName0=MIDI Output Device\nDevice0=2:Virtual Loopback\n'
    printf 'Name1=Virtual Loopback\nDevice1=2:Virtual Loopback\n\n'
    printf '[MIDI.out]\nName0=Virtual Loopback\nOptions0=FF4944494D\n\n'
}
real_settings >"$E2E_TMP/real.kvps"

# SEED COUNT: COUNT pseudo-random bytes (zero bytes and invalid UTF-8 included), the same each run.
random_bytes() { perl -e 'srand($ARGV[0]); print map { chr(int(rand(256))) } 1 .. $ARGV[1]' "$1" "$2"; }

# FILE W H: FILE (a PNG) with the size in its header replaced and the header's checksum made right.
png_with_size() {
    perl -e '
        local $/; my $p = <STDIN>;
        substr($p, 16, 8) = pack("NN", $ARGV[0], $ARGV[1]);
        my @t = map { my $c = $_; $c = $c & 1 ? 0xEDB88320 ^ ($c >> 1) : $c >> 1 for 1 .. 8; $c } 0 .. 255;
        my $c = 0xFFFFFFFF;
        $c = $t[($c ^ ord) & 0xFF] ^ ($c >> 8) for split //, substr($p, 12, 17);
        substr($p, 29, 4) = pack("N", $c ^ 0xFFFFFFFF);
        print $p' "$2" "$3" <"$1"
}

s=$E2E_TMP/cases
# A zero byte inside a value: '1', zero, '0', '0'.
perl -pe 's/^MainLeft=.*/MainLeft=1\x0000/' "$E2E_TMP/real.kvps" >"$s/zero-byte"
random_bytes 1 4096 >"$s/random-1"
random_bytes 2 65536 >"$s/random-2"
head -c "$(($(grep -b -o '^File=' "$E2E_TMP/real.kvps" | cut -d: -f1) + 12))" "$E2E_TMP/real.kvps" >"$s/cut-in-file-line"
head -c "$(($(grep -b -o '^Device0=' "$E2E_TMP/real.kvps" | cut -d: -f1) + 14))" "$E2E_TMP/real.kvps" >"$s/cut-in-alias"
perl -pe 's/^MainLeft=.*/MainLeft=99999999999999999999/; s/^MainTop=.*/MainTop=-2147483649/' "$E2E_TMP/real.kvps" >"$s/int-overflow"
perl -pe 's/^MainLeft=.*/MainLeft=1e308/; s/^MainTop=.*/MainTop=0x7fffffff/' "$E2E_TMP/real.kvps" >"$s/not-integers"
perl -pe 's/^MainLeft=.*/MainLeft=/; s/^MainTop=.*/MainTop=/' "$E2E_TMP/real.kvps" >"$s/empty-position"
perl -pe 's/^MainLeft=.*/MainLeft=-100000/; s/^MainTop=.*/MainTop=100000/' "$E2E_TMP/real.kvps" >"$s/far-off"
# Just past each limit of a 500 x 610 window on 1440 x 900: x from -166 to 1274, y from -203 to 697.
perl -pe 's/^MainLeft=.*/MainLeft=1275/; s/^MainTop=.*/MainTop=-204/' "$E2E_TMP/real.kvps" >"$s/past-right-top"
perl -pe 's/^MainLeft=.*/MainLeft=-167/; s/^MainTop=.*/MainTop=698/' "$E2E_TMP/real.kvps" >"$s/past-left-bottom"
{
    cat "$E2E_TMP/real.kvps"
    perl -e 'print "[MIDI.out]\n"; printf "Name%d=Port %d\nOptions%d=FF4944494D\n", $_, $_, $_ for 1 .. 99999;
             print "[MIDI.alias]\n"; printf "Name%d=Alias %d\nDevice%d=2:Port %d\n", $_, $_, $_, $_ for 2 .. 99999'
} >"$s/100000-stored-ports"
perl -pe 's/^File=.*/"File=\/" . ("x" x (10 << 20))/e' "$E2E_TMP/real.kvps" >"$s/10mb-value"

# Pictures.
p=$E2E_TMP/pictures
mkdir -p "$p"
random_bytes 3 20000 >"$p/random"
head -c "$(($(stat -c %s "$BUILT_RESOURCES/background.png") / 2))" "$BUILT_RESOURCES/background.png" >"$p/cut-in-half"
head -c 100 "$BUILT_RESOURCES/background.png" >"$p/cut-after-100"
: >"$p/zero-bytes"
png_with_size "$BUILT_RESOURCES/background.png" 60000 60000 >"$p/60000x60000"
convert -size 1x1 xc:red PNG24:"$p/1x1"
convert "$BUILT_RESOURCES/background.png" GIF:"$p/whole.gif"
head -c 300 "$p/whole.gif" >"$p/cut-gif"
printf '<svg xmlns="http://www.w3.org/2000/svg" width="100000" height="100000"><rect width="100000" height="100000"/></svg>' >"$p/svg"
convert -size 2000x1200 xc:gray PNG24:"$p/2000x1200"

# Language files: section "strings", each text the program looks up, with a hostile translation.
texts=('Opened MIDI OUT: %s' 'Closed MIDI OUT: %s' 'MIDI OUT device "%s" could not be opened.'
    'Cannot open MIDI output device "%s":' 'Note On ch.%s: %s, vel %s' 'Unspecified error'
    'Internal error: illegal MIDI Out device ID: %d' 'file OPEN' 'file SAVE' 'SEND' 'Torvex MIDI 5'
    'Torvex MIDI 5 - Programming Utility - v2.0' 'Confirm' 'Error' 'Yes' 'No' 'OK')
# NAME PERL-EXPRESSION: a language file whose translation of each text $_ is the expression's value.
language() {
    mkdir -p "$E2E_TMP/lang/$1"
    {
        printf '[strings]\n'
        # A text holding "=" or a quote is written quoted, with backslashes before quotes.
        printf '%s\n' "${texts[@]}" | TRANSLATION=$2 perl -ne 'chomp; my $k = $_; my $t = eval $ENV{TRANSLATION};
            $k = "\"" . ($k =~ s/(["\\])/\\$1/gr) . "\"" if $k =~ /[="]/; print "$k=$t\n"'
    } >"$E2E_TMP/lang/$1/Language.ini"
}
language count-directives 's/%[sd]/%n/gr . "%n"'
language four-texts '"%s%s%s%s" . $_'
language huge-width 's/%s/%99999999s/gr =~ s/%d/%99999999d/gr'
language positional 's/%s/%1\$s/gr =~ s/%d/%1\$d/gr'
language more-and-fewer '$. % 2 ? "none" : $_ . " %s %d %p %ls %n"'
# Quoted, so that the escapes become line breaks in the translation.
language bad-utf8-and-breaks '"\"\xff\xfe\xc0\xaf\xed\xa0\x80" . (s/(["\\])/\\$1/gr) . "\\nsecond\\r\\n[Current]\\nMainLeft=-9999\""'
# Longer than a line is read (8000 bytes): the directives come first, so the cut text still fits.
language 10000-characters '$_ . ("W" x 10000)'
mkdir -p "$E2E_TMP/lang/huge"
perl -e 'print "[strings]\n"; printf "Some English text number %d=Une traduction %%n %d\n", $_, $_ for 1 .. 100000' \
    >"$E2E_TMP/lang/huge/Language.ini"

# ---- running a case

# Polls until the window reports the size W x H (X applies a size asynchronously); sets X Y WIDTH
# HEIGHT.
wait_geometry() {
    # shellcheck disable=SC2034 # set by the eval, not used
    local WINDOW SCREEN
    for _ in $(seq 1 100); do
        window_geometry
        [[ $WIDTH == "$1" && $HEIGHT == "$2" ]] && return 0
        sleep 0.05
    done
    fail "$case_name: window is ${WIDTH}x$HEIGHT, expected $1x$2"
}

# The window's close request, then the end, with the pointer kept still: a bare X server sends no
# other event that could carry a request left waiting in Xlib's queue.
close_and_wait() { close_window; wait_app_end; }

# The placement keeps a position that leaves at most a third of the window beyond an edge.
placeable() { (($1 >= -$3 / 3 && $1 <= $2 - $3 / 3)); }

# Checks the settings file the last run wrote; W H: the window's size.
check_settings() {
    local file=$1 w=$2 h=$3 left top
    [[ -f $file ]] || fail "$case_name: no settings file written"
    local size nonzero
    size=$(stat -c %s "$file")
    nonzero=$(tr -d '\000' <"$file" | wc -c)
    ((size == nonzero)) || fail "$case_name: the settings file holds zero bytes"
    ((size < 200000)) || fail "$case_name: the settings file is $size bytes"
    grep -q -x '\[Current\]' "$file" || fail "$case_name: no section Current"
    left=$(grep -a -m1 '^MainLeft=' "$file" | cut -d= -f2-)
    top=$(grep -a -m1 '^MainTop=' "$file" | cut -d= -f2-)
    [[ $left =~ ^-?[0-9]+$ && $top =~ ^-?[0-9]+$ ]] || fail "$case_name: position '$left','$top' is not two integers"
    if ! placeable "$left" "$SCREEN_W" "$w" || ! placeable "$top" "$SCREEN_H" "$h"; then
        fail "$case_name: stored position $left,$top is off the screen"
    fi
    STORED_LEFT=$left STORED_TOP=$top
}

check_kept() {
    grep -q -a -x "File=$LIVE" "$1" || fail "$case_name: the remembered file is lost: $(grep -a '^File=' "$1" | head -c 200)"
    grep -q -a -x 'Device[0-9]*=2:Virtual Loopback' "$1" || fail "$case_name: the port's alias is lost"
    grep -q -a -x 'Name0=Virtual Loopback' "$1" || fail "$case_name: the open port is not stored"
}

# NAME SETTINGS-FILE|- APP WORKING-FOLDER W H X|- Y|- KEEPS(0/1) [SHOT]
run_case() {
    case_name=$1
    local settings=$2 app=$3 cwd=$4 w=$5 h=$6 x=$7 y=$8 keeps=$9 shot=${10:-}
    export HOME="$E2E_TMP/home-$case_name"
    local file="$HOME/.Torvex Halden/Torvex MIDI 5.kvps"
    mkdir -p "$HOME/.Torvex Halden"
    [[ $settings != - ]] && cp "$settings" "$file"

    cd "$cwd" || fail "$case_name: no folder $cwd"
    TORVEX_APP=$app start_app
    wait_geometry "$w" "$h"
    if [[ $x != - ]]; then
        [[ $X == "$x" && $Y == "$y" ]] || fail "$case_name: window at $X,$Y, expected $x,$y"
    fi
    if ! placeable "$X" "$SCREEN_W" "$w" || ! placeable "$Y" "$SCREEN_H" "$h"; then
        fail "$case_name: window at $X,$Y"
    fi
    ((X < SCREEN_W && Y < SCREEN_H && X + w > 0 && Y + h > 0)) || fail "$case_name: window off the screen"
    if [[ -n $shot ]]; then
        sleep 0.3
        screenshot "hostile-$shot"
    fi
    close_and_wait
    [[ $APP_STATUS == 0 ]] || fail "$case_name: exit status $APP_STATUS after the close request ($(tail -c 300 "$E2E_TMP/app.log"))"
    check_settings "$file" "$w" "$h"
    [[ $keeps == 1 ]] && check_kept "$file"

    # Once more with the file just written: the window where it was, then SIGTERM.
    TORVEX_APP=$app start_app
    wait_geometry "$w" "$h"
    [[ $X == "$STORED_LEFT" && $Y == "$STORED_TOP" ]] ||
        fail "$case_name: restarted at $X,$Y, stored $STORED_LEFT,$STORED_TOP"
    if [[ $keeps == 1 ]]; then
        local title
        for _ in $(seq 1 100); do
            title=$(xdotool getwindowname "$WIN")
            [[ $title == *' - live.syx' ]] && break
            sleep 0.05
        done
        [[ $title == *' - live.syx' ]] || fail "$case_name: restarted with the title '$title'"
    fi
    kill -TERM "$APP_PID"
    wait_app_end
    [[ $APP_STATUS == 0 ]] || fail "$case_name: exit status $APP_STATUS after SIGTERM"
    check_settings "$file" "$w" "$h"
    [[ $keeps == 1 ]] && check_kept "$file"
    cd "$E2E_TMP" || fail "no folder $E2E_TMP"
    echo "ok: $case_name (${w}x$h at $STORED_LEFT,$STORED_TOP)"
}

# A copy of the program whose background.png is PICTURE (a file, "missing" or "folder"); sets COPY.
program_copy() {
    local dir="$E2E_TMP/copy-$1"
    mkdir -p "$dir"
    ln "$BUILT_APP" "$dir/" 2>/dev/null || cp "$BUILT_APP" "$dir/"
    cp -r "$BUILT_RESOURCES" "$dir/resources"
    rm -f "$dir/resources/background.png"
    case $1 in
    missing) ;;
    folder) mkdir "$dir/resources/background.png" ;;
    *) cp "$p/$1" "$dir/resources/background.png" ;;
    esac
    COPY="$dir/$(basename "$BUILT_APP")"
}

# ---- the table

# Centred as the placement centres: half the screen less half the window, each halved first.
cx=$((SCREEN_W / 2 - BG_W / 2)) cy=$((SCREEN_H / 2 - BG_H / 2))
plain_x=$((SCREEN_W / 2 - PLAIN_W / 2)) plain_y=$((SCREEN_H / 2 - PLAIN_H / 2))
right=$((SCREEN_W - BG_W)) bottom=$((SCREEN_H - BG_H))
r=$E2E_TMP/real.kvps

#        name                 settings               app          folder  size           x       y       keeps
run_case as-written           "$r"                   "$BUILT_APP" "$WORK" "$BG_W" "$BG_H" 100     50      1
run_case no-settings          -                      "$BUILT_APP" "$WORK" "$BG_W" "$BG_H" "$cx"   "$cy"   0
run_case zero-byte            "$s/zero-byte"         "$BUILT_APP" "$WORK" "$BG_W" "$BG_H" 1       50      1
run_case random-1             "$s/random-1"          "$BUILT_APP" "$WORK" "$BG_W" "$BG_H" "$cx"   "$cy"   0 random-settings
run_case random-2             "$s/random-2"          "$BUILT_APP" "$WORK" "$BG_W" "$BG_H" "$cx"   "$cy"   0
run_case cut-in-file-line     "$s/cut-in-file-line"  "$BUILT_APP" "$WORK" "$BG_W" "$BG_H" 100     50      0
run_case cut-in-alias         "$s/cut-in-alias"      "$BUILT_APP" "$WORK" "$BG_W" "$BG_H" 100     50      0
run_case int-overflow         "$s/int-overflow"      "$BUILT_APP" "$WORK" "$BG_W" "$BG_H" "$right" 0      1
run_case not-integers         "$s/not-integers"      "$BUILT_APP" "$WORK" "$BG_W" "$BG_H" 1       0       1
run_case empty-position       "$s/empty-position"    "$BUILT_APP" "$WORK" "$BG_W" "$BG_H" "$cx"   "$cy"   1
run_case far-off              "$s/far-off"           "$BUILT_APP" "$WORK" "$BG_W" "$BG_H" 0       "$bottom" 1
run_case past-right-top       "$s/past-right-top"    "$BUILT_APP" "$WORK" "$BG_W" "$BG_H" "$right" 0      1
run_case past-left-bottom     "$s/past-left-bottom"  "$BUILT_APP" "$WORK" "$BG_W" "$BG_H" 0       "$bottom" 1
run_case 100000-stored-ports  "$s/100000-stored-ports" "$BUILT_APP" "$WORK" "$BG_W" "$BG_H" 100   50      1
run_case 10mb-value           "$s/10mb-value"        "$BUILT_APP" "$WORK" "$BG_W" "$BG_H" 100     50      0

for picture in missing folder random cut-in-half cut-after-100 zero-bytes 60000x60000 1x1 cut-gif svg; do
    program_copy "$picture"
    shot=""
    [[ $picture == cut-in-half ]] && shot=cut-picture
    run_case "picture-$picture" - "$COPY" "$WORK" "$PLAIN_W" "$PLAIN_H" "$plain_x" "$plain_y" 0 $shot
done
# A sound picture larger than the screen: the window is drawn smaller until it fits, at 0.625 (the
# eighth below 0.72), 1250 x 750, centred in what the screen is in logical pixels (2304 x 1440).
# Its position is stored in logical pixels, and a restart puts it back where it was.
program_copy 2000x1200
case_name="picture-2000x1200"
export HOME="$E2E_TMP/home-$case_name"
mkdir -p "$HOME"
cd "$WORK" || fail "$case_name: no folder $WORK"
for run in first restarted; do
    TORVEX_APP=$COPY start_app
    wait_geometry 1250 750
    [[ $X == 95 && $Y == 75 ]] || fail "$case_name: $run window at $X,$Y, expected 95,75"
    grep -q -F 'would not fit the screen (1440 x 900 pixels): it is drawn at scale 0.625.' "$E2E_TMP/app.log" ||
        fail "$case_name: the program said '$(cat "$E2E_TMP/app.log")'"
    close_and_wait
    [[ $APP_STATUS == 0 ]] || fail "$case_name: exit status $APP_STATUS after the close request"
    check_settings "$HOME/.Torvex Halden/Torvex MIDI 5.kvps" 2000 1200
    [[ $STORED_LEFT == 152 && $STORED_TOP == 120 ]] || fail "$case_name: stored $STORED_LEFT,$STORED_TOP, expected 152,120"
done
echo "ok: $case_name (1250x750 at 95,75, stored as 152,120)"

for lang in count-directives four-texts huge-width positional more-and-fewer bad-utf8-and-breaks 10000-characters huge; do
    run_case "language-$lang" "$r" "$BUILT_APP" "$E2E_TMP/lang/$lang" "$BG_W" "$BG_H" 100 50 1
done

echo "ok: every hostile case in $((SECONDS - started)) s"
