#!/usr/bin/env bash
# Builds the Debian package and tries it in a fresh Debian 12 root (debootstrap, minbase): installs
# it with apt-get, starts the installed editor under Xvfb and checks its window shows the
# background (it found its resources), ends it and finds the settings file in the home folder,
# opens a .syx named on the command line, runs the companion's check, asks xdg-mime which
# desktop entry opens .syx files, and has the companion serve the installed web page. Needs root
# (chroot) and the network (Debian's mirror).
# Usage: scripts/check-package.sh [BUILD_DIR]     (default build-pkg)
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
build=${1:-build-pkg}
mirror=${TORVEX_DEBIAN_MIRROR:-http://deb.debian.org/debian}
scripts/install-deps.sh editor package

cmake -S . -B "$build" -G Ninja -DTORVEX_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"
(cd "$build" && cpack -G DEB -B deb >/dev/null)
deb=$(ls -t "$build"/deb/torvex-midi5_*.deb | head -1)
echo "package: $deb ($(dpkg-deb --field "$deb" Installed-Size) KiB installed)"
# The web page is part of the package (the build makes it with emscripten, which install-deps'
# package group installs).
# grep reads the whole list (no -q): stopping early would break dpkg-deb's pipe.
dpkg-deb -c "$deb" | grep ' \./usr/share/torvex-midi5/web/index\.html$' >/dev/null ||
    { echo "FAIL: the package lacks the web page (/usr/share/torvex-midi5/web)" >&2; exit 1; }

root=$(realpath "$(mktemp -d /var/tmp/torvex-root.XXXXXX)")
# mktemp makes the folder 0700, and it becomes / inside the root: apt there fetches and reads as
# its sandbox user _apt, who must be able to pass through it to the package in /tmp.
chmod 755 "$root"
mounted=()
cleanup() {
    # Whatever the checks started inside the root (the X server, the editor, a D-Bus daemon a
    # desktop tool brought up) runs as a process of this machine: end it before the root goes.
    stop_root_processes
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
    rm -rf --one-file-system "$root"
    rm -f "$root.log"
}
# The processes whose root directory is the fresh root, found through /proc/<pid>/root.
root_processes() {
    local proc pid
    for proc in /proc/[0-9]*; do
        pid=${proc#/proc/}
        [[ $(readlink "$proc/root" 2>/dev/null) == "$root" ]] && echo "$pid"
    done
    return 0
}
stop_root_processes() {
    local pids
    pids=$(root_processes)
    [[ -z $pids ]] && return 0
    kill -TERM $pids 2>/dev/null || true
    for _ in $(seq 50); do
        pids=$(root_processes)
        [[ -z $pids ]] && return 0
        sleep 0.1
    done
    kill -KILL $pids 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

echo "debootstrap bookworm (minbase) into $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 || { tail -20 "$root.log"; exit 1; }
rm -f "$root.log"
for fs in proc dev dev/pts; do
    mount --bind "/$fs" "$root/$fs" && mounted+=("$root/$fs")
done
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" env -i HOME=/home/musician PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

# The package with what its dependencies and recommendations bring; a desktop also has the MIME
# and desktop-entry databases (their triggers compile the package's files) and an X server here.
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    "./tmp/$(basename "$deb")" shared-mime-info desktop-file-utils xvfb x11-utils xdotool imagemagick \
    >"$root/tmp/install.log" 2>&1 || { echo "FAIL: apt-get install in the fresh root:" >&2; tail -30 "$root/tmp/install.log" >&2; exit 1; }
# apt reads the package as its sandbox user; it falls back to root, with a warning, when that user
# cannot reach the file.
if grep -i "unsandboxed" "$root/tmp/install.log" >&2; then
    echo "FAIL: apt-get could not read the package as its sandbox user" >&2
    exit 1
fi

cat >"$root/tmp/try.sh" <<'EOF'
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$HOME"
cd "$HOME"
# The root has a /tmp of its own but shares the machine's network namespace, where X servers also
# listen on abstract sockets: a fixed display number could reach a server of the machine or of an
# earlier run. The server picks a free number itself and is ended on every way out.
app=
xvfb=
web=
stop_all() {
    [[ -n $app ]] && kill -TERM "$app" 2>/dev/null && wait "$app" 2>/dev/null
    [[ -n $web ]] && kill -TERM "$web" 2>/dev/null && wait "$web" 2>/dev/null
    [[ -n $xvfb ]] && kill -TERM "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    return 0
}
trap stop_all EXIT
Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp -noreset 3>/tmp/display >/dev/null 2>&1 & xvfb=$!
for _ in $(seq 100); do [[ -s /tmp/display ]] && break; kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
[[ -s /tmp/display ]] || fail "no X server could be started"
export DISPLAY=":$(head -n 1 /tmp/display)" TORVEX_MIDI_SERVICE=virtual
xdpyinfo >/dev/null 2>&1 || fail "the X server on $DISPLAY does not answer"
find_window() {
    for _ in $(seq 200); do
        win=$(xdotool search --name "$1" 2>/dev/null | head -1) && [[ -n $win ]] && { echo "$win"; return; }
        sleep 0.1
    done
    fail "no window named '$1'"
}

# 1. The installed editor by its command, with the background from /usr/share/torvex-midi5.
torvex-midi5 & app=$!
win=$(find_window "Torvex MIDI 5")
sleep 2
import -window root /tmp/screen.png
# The window takes the background picture's size (365 x 255 without it): the installed editor
# found its resources.
size=$(identify -format '%wx%h' /usr/share/torvex-midi5/background.png)
geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
echo "window $geometry, background.png $size"
[[ $geometry == "$size" ]] || fail "the window is $geometry, not the background's $size"
kill -TERM $app; wait $app || true; app=
settings="$HOME/.Torvex Halden/Torvex MIDI 5.kvps"
[[ -s $settings ]] || fail "no settings file $settings"
echo "settings file: $settings ($(wc -c <"$settings") bytes)"

# 2. A .syx named on the command line, and the companion on the same file.
torvex-midi5-cli new -o "$HOME/My Sounds.syx"
torvex-midi5-cli check "$HOME/My Sounds.syx"
torvex-midi5 "$HOME/My Sounds.syx" & app=$!
win=$(find_window "My Sounds")
echo "window title with the file: $(xdotool getwindowname "$win")"
kill -TERM $app; wait $app || true; app=

# 3. The file association.
type=$(sed -n 's/^[0-9]*:\([^:]*\):\*\.syx$/\1/p' /usr/share/mime/globs2 | head -1)
[[ -n $type ]] || fail "no MIME type for *.syx"
default=$(xdg-mime query default "$type")
echo "*.syx is $type, opened by: $default"
[[ $default == localhost.torvexmidi5.editor.desktop ]] || fail "xdg-mime names '$default'"

# 4. The web page, served by the installed companion from /usr/share/torvex-midi5/web: the page and
# its WebAssembly with their types, a way out of the folder refused, and a clean end on SIGTERM.
page=/usr/share/torvex-midi5/web
wasm=$(cd "$page" && ls ./*.wasm | head -1) || fail "no .wasm in $page"
torvex-midi5-cli web --port 0 >/tmp/web.url 2>/tmp/web.log & web=$!
for _ in $(seq 50); do [[ -s /tmp/web.url ]] && break; sleep 0.1; done
url=$(head -n 1 /tmp/web.url)
[[ $url == http://127.0.0.1:*/ ]] || fail "web printed '$url': $(cat /tmp/web.log)"
port=${url#http://127.0.0.1:}
port=${port%/}
# The status line and headers of a GET (bash's /dev/tcp: the root has no HTTP client).
response_head() {
    exec 5<>"/dev/tcp/127.0.0.1/$port"
    printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' "$1" >&5
    sed -n '/^\r$/q;p' <&5 | tr -d '\r'
    exec 5<&-
}
response_head / | grep -qx 'Content-Type: text/html; charset=utf-8' || fail "the page is not served as HTML"
response_head "/${wasm#./}" | grep -qx 'Content-Type: application/wasm' || fail "$wasm is not served as application/wasm"
response_head /../../../etc/passwd | head -n 1 | grep -q '^HTTP/1.1 403 ' || fail "a path out of the page folder is not refused"
kill -TERM "$web"
status=0
wait "$web" || status=$?
web=
[[ $status == 0 ]] || fail "web ended with status $status on SIGTERM"
echo "web page served at $url from $page"
echo "all checks passed"
EOF
in_root bash /tmp/try.sh
cp "$root/tmp/screen.png" "${TORVEX_SCREENSHOT:-$build/installed-editor.png}" 2>/dev/null || true
echo "installed size (dpkg): $(in_root dpkg-query -W -f='${Installed-Size}' torvex-midi5) KiB"
echo "run time: $((SECONDS - start)) s"
