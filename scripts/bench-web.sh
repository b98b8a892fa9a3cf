#!/usr/bin/env bash
# Prints the web page's figures: its files' bytes raw and gzipped, load to interactive from a
# local server (median of 20), a program switch in the page (median) and the JS heap.
# Usage: scripts/bench-web.sh [PAGE_DIR]   (default: build/web, made by the main build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
page_dir=$(cd "${1:-$root/build/web}" && pwd)
"$root/scripts/install-deps.sh" web
[[ -f $page_dir/index.html ]] || { echo "bench-web: no page in $page_dir (build it first)" >&2; exit 1; }
cd "$root/web/tests"
TORVEX_WEB_DIR=$page_dir node bench.mjs
