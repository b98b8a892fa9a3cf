#!/usr/bin/env bash
# Installs the built program into a scratch folder as `cmake --install` does, checks the layout the
# desktop needs, runs desktop-file-validate, appstreamcli validate and update-mime-database on the
# installed files, then builds the Debian package with cpack and runs lintian on it.
# Usage: validate.sh BUILD_DIR SCRATCH_DIR CPACK
# Exit status 77 (a skip) only when one of the tools is not installed.
set -euo pipefail
build=$1 out=$2 cpack=$3

# Lintian warnings kept on purpose, each with its reason (see README, "Installing"):
#   (none)
kept_warnings=()

missing=()
for tool in desktop-file-validate appstreamcli update-mime-database lintian dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
    echo "SKIP: not installed: ${missing[*]} (scripts/install-deps.sh test installs them)"
    exit 77
fi

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out"
stage=$out/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$out/install.log"
usr=$stage/usr
id=localhost.torvexmidi5.editor

# The layout the program and the desktop rely on.
[[ -x "$usr/bin/Torvex MIDI 5" && ! -L "$usr/bin/Torvex MIDI 5" ]] || fail "bin/Torvex MIDI 5 is not an executable file"
[[ $(readlink "$usr/bin/torvex-midi5") == "Torvex MIDI 5" ]] || fail "bin/torvex-midi5 is not a link to the executable"
[[ -x $usr/bin/torvex-midi5-cli ]] || fail "bin/torvex-midi5-cli missing"
for f in background.png background@2x.png user-guide.html; do
    [[ -s $usr/share/torvex-midi5/$f ]] || fail "share/torvex-midi5/$f missing"
done
atspi=$(find "$usr/lib" -path '*/torvex-midi5/torvex-atspi.so' | head -n 1)
[[ -s $atspi ]] || fail "<libdir>/torvex-midi5/torvex-atspi.so (the screen-reader bridge) missing"
[[ ! -e $usr/bin/resources ]] || fail "bin/resources would hide share/torvex-midi5 from the program"
for size in 16 32 48 64 128 256; do
    icon=$usr/share/icons/hicolor/${size}x${size}/apps/torvex-midi5.png
    [[ -s $icon ]] || fail "icon $icon missing"
    # PNG header: width and height, big-endian, at bytes 16..23.
    read -r w h < <(od -An -tu1 -j16 -N8 "$icon" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [[ $w == "$size" && $h == "$size" ]] || fail "icon ${size}x${size} is ${w}x${h}"
done
# The web page, when the build made it (emscripten installed): installed for the companion's
# "web" command, with its WebAssembly, and nothing of the build system beside it.
web_page=$usr/share/torvex-midi5/web
if [[ -f $build/web/index.html ]]; then
    [[ -s $web_page/index.html ]] || fail "share/torvex-midi5/web/index.html missing"
    compgen -G "$web_page/*.wasm" >/dev/null || fail "no .wasm in share/torvex-midi5/web"
    leftovers=$(find "$web_page" \( -name CMakeFiles -o -name CMakeLists.txt -o -name '*.cmake' -o -name '*.ninja' \) -printf '%P ')
    [[ -z $leftovers ]] || fail "build files installed with the web page: $leftovers"
else
    echo "no web page in $build/web (emscripten missing?): its installed layout is not checked"
fi
for page in torvex-midi5.1.gz torvex-midi5-cli.1.gz "Torvex MIDI 5.1.gz"; do
    gzip -t "$usr/share/man/man1/$page" || fail "manual page $page missing or broken"
done

desktop=$usr/share/applications/$id.desktop
metainfo=$usr/share/metainfo/$id.metainfo.xml
desktop-file-validate "$desktop"
[[ -z $(desktop-file-validate "$desktop") ]] || fail "desktop-file-validate has remarks"
appstreamcli validate --no-net "$metainfo"
grep -qx 'Icon=torvex-midi5' "$desktop" || fail "desktop entry names another icon"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo launches another desktop entry"

# The .syx association: the desktop entry's type is the one the MIME package registers for *.syx.
mkdir -p "$out/mime/packages"
cp "$usr/share/mime/packages/"*.xml "$out/mime/packages/"
XDG_DATA_DIRS=$out update-mime-database "$out/mime"
mime_type=$(sed -n 's/^MimeType=\([^;]*\);$/\1/p' "$desktop")
grep -qx "[0-9]*:$mime_type:\*\.syx" "$out/mime/globs2" || fail "no glob *.syx for '$mime_type'"

# The Debian package, and lintian on it.
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out/deb" >"$out/cpack.log" || { cat "$out/cpack.log"; fail "cpack"; }
deb=$(ls "$out"/deb/torvex-midi5_*.deb)
# The shared libraries dpkg-shlibdeps finds, and the ALSA library, which the programs load themselves.
depends=$(dpkg-deb --field "$deb" Depends)
for library in libasound2 libx11-6 libc6; do
    grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done
if [[ -f $build/web/index.html ]]; then
    # grep reads the whole list (no -q): stopping early would break dpkg-deb's pipe.
    dpkg-deb -c "$deb" | grep ' \./usr/share/torvex-midi5/web/index\.html$' >/dev/null ||
        fail "the package lacks the web page"
fi
dpkg-deb --info "$deb"
suppress=()
((${#kept_warnings[@]})) && suppress=(--suppress-tags "$(IFS=,; echo "${kept_warnings[*]}")")
lintian --fail-on error,warning --display-info "${suppress[@]}" "$deb"
echo "packaging checks passed: $deb"
