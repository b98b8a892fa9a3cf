#!/usr/bin/env bash
# Builds the web page: the editor core as WebAssembly (emscripten, src/editor/web) and the page
# assembled from web/ with it into one folder.
# Usage: scripts/build-web.sh [WASM_BUILD_DIR [PAGE_DIR [STAMP]]]
#   WASM_BUILD_DIR  the emscripten build (default build-wasm)
#   PAGE_DIR        where the assembled page goes (default WASM_BUILD_DIR/web)
#   STAMP           a file touched once the page is made, with STAMP.d beside it: a depfile for
#                   ninja naming every file the page was made of (the main build passes both)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
wasm_build=${1:-$root/build-wasm}
page_dir=${2:-$wasm_build/web}
stamp=${3:-}

command -v emcmake >/dev/null || { echo "build-web: emscripten is missing (scripts/install-deps.sh web)" >&2; exit 1; }
# Debian's emscripten keeps a frozen cache of its system libraries; a private one fails.
unset EM_CACHE
# emcc's JavaScript tools need Debian's node modules (acorn ...) when node is not Debian's own.
if [[ -d /usr/share/nodejs ]]; then
    export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
fi

version=$(sed -n 's/^project(TorvexMidi5 VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
if [[ ! -f $wasm_build/build.ninja ]]; then
    emcmake cmake -S "$root/src/editor/web" -B "$wasm_build" -G Ninja \
        -DTORVEX_SOURCE_ROOT="$root" -DTORVEX_PROJECT_VERSION="$version" >/dev/null
fi
cmake --build "$wasm_build" --parallel 2

# The page: web/'s files as they are, the module beside them. Files no longer in web/ go.
mkdir -p "$page_dir"
rsync_like() {
    local from=$1 to=$2
    (cd "$from" && find . -type f ! -path './tests/*' ! -name '*.md' ! -name '*.cmake') | while read -r f; do
        mkdir -p "$to/$(dirname "$f")"
        cmp -s "$from/$f" "$to/$f" || cp "$from/$f" "$to/$f"
    done
}
rsync_like "$root/web" "$page_dir"
for f in torvex-core.mjs torvex-core.wasm; do
    cmp -s "$wasm_build/$f" "$page_dir/$f" || cp "$wasm_build/$f" "$page_dir/$f"
done
# The user guide, under the name the footer's link uses.
cmp -s "$root/resources/user-guide.html" "$page_dir/user-guide.html" || cp "$root/resources/user-guide.html" "$page_dir/user-guide.html"
(cd "$page_dir" && find . -type f) | while read -r f; do
    case $f in
    ./torvex-core.mjs | ./torvex-core.wasm | ./user-guide.html) ;;
    *) [[ -f $root/web/$f ]] || rm "$page_dir/$f" ;;
    esac
done

# What the page is made of, as the emscripten build itself knows it (every source and header it
# compiled, every CMake file it was configured from), the page's files, and its folders (a file
# added or removed changes its folder): a change to any of them makes the page again, and nothing
# else does. Files the emscripten build makes itself are left out: they follow from the others.
if [[ -n $stamp ]]; then
    wasm_abs=$(cd "$wasm_build" && pwd)
    {
        ninja -C "$wasm_build" -t inputs all
        ninja -C "$wasm_build" -t deps | sed -n 's/^    //p'
        ninja -C "$wasm_build" -t query build.ninja | sed -n 's/^    | //p'
        find "$root/web" -path "$root/web/tests" -prune -o -type d -print -o -type f ! -name '*.md' -print
        echo "$root/resources/user-guide.html"
        echo "$root/CMakeLists.txt"
    } | grep '^/' | grep -v "^$wasm_abs/" | sort -u |
        sed 's/[ #]/\\&/g; s/\$/$$/g' |
        awk -v target="$stamp" 'BEGIN { printf "%s:", target } { printf " \\\n  %s", $0 } END { print "" }' \
            >"$stamp.d"
    touch "$stamp"
fi
