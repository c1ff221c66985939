#!/usr/bin/env bash
# Lighthouse on the page of web-sized copies of 40 camera-like photos, over HTTP, as a phone
# (Lighthouse's mobile settings, its simulated slow 4G and CPU, on a 390 x 844 screen at 3x)
# and as a desktop (its desktop settings), beside llgal's page (llgal --sx 768 --sy 400) and
# thumbsup's (its default theme) of the same photos:
#
#   benchmarks/lighthouse/run.sh [BUILD_DIR] [RUNS]
#
# Prints the four scores of each run (performance, accessibility, best practices, SEO),
# RUNS runs (default 3) of each page as each, and the audits that cost each page points in
# its lowest run. Installs what it needs when it is missing, none of it part of the tests:
# Lighthouse (npm ci in this folder), llgal and exiftool (benchmarks/web-copies/setup.sh),
# GraphicsMagick from Debian and thumbsup (npm ci in thumbsup/, its SQLite module built
# against the installed Node.js's headers where no built one can be fetched). Where thumbsup cannot
# be installed or run, it says why and scores the other two.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-3}
here=$root/benchmarks/lighthouse
album=$build/cli/pictavo-album
photos=$build/benchmarks/web_copies_photos
for file in "$album" "$photos"; do
    [ -x "$file" ] || { echo "run.sh: $file is missing: build the project first" >&2; exit 2; }
done
"$root/benchmarks/web-copies/setup.sh"
if [ ! -d "$here/node_modules/lighthouse" ]; then
    (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi
[ -d "$root/tests/browser/node_modules" ] || "$root/scripts/install-deps"

work=$(mktemp -d "${TMPDIR:-/tmp}/pictavo-lighthouse-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/photos"
"$photos" "$work/photos" 40
cp -r "$work/photos" "$work/ours"
cp -r "$work/photos" "$work/llgal"
printf '[Options]\r\nWebPageTitle=Forty photos\r\nFileName=album.html\r\nPicHeadings=1\r\n' >"$work/ours/PictavoDir.INI"
"$album" --web-copies "$work/ours" >/dev/null
(cd "$work/llgal" && llgal --sx 768 --sy 400 --title "Forty photos" >/dev/null 2>&1)
pages=("pictavo-album --web-copies=$work/ours/album.html" "llgal=$work/llgal/index.html")

# thumbsup needs GraphicsMagick's gm and exiftool on the PATH, and better-sqlite3, a native
# module: without a built one for this Node.js, npm builds it with node-gyp, which takes
# the headers the installed Node.js keeps in /usr/include/node rather than fetching them.
thumbsup_missing() {
    if ! command -v gm >/dev/null; then
        local as_root=()
        [ "$(id -u)" -eq 0 ] || as_root=(sudo)
        DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y \
            --no-install-recommends graphicsmagick >"$work/thumbsup.log" 2>&1 ||
            { echo "GraphicsMagick could not be installed (apt-get install graphicsmagick)"; return; }
    fi
    if [ ! -x "$here/thumbsup/node_modules/.bin/thumbsup" ]; then
        local headers=()
        [ -f /usr/include/node/node.h ] && headers=(env npm_config_nodedir=/usr)
        (cd "$here/thumbsup" && "${headers[@]}" npm ci --no-audit --no-fund --loglevel=error) >"$work/thumbsup.log" 2>&1 ||
            { echo "npm ci failed: $(grep -m1 -i 'err' "$work/thumbsup.log" || tail -n1 "$work/thumbsup.log")"; return; }
    fi
    "$here/thumbsup/node_modules/.bin/thumbsup" --input "$work/photos" --output "$work/thumbsup" \
        --title "Forty photos" >"$work/thumbsup.log" 2>&1 ||
        { echo "thumbsup failed: $(grep -m1 -i 'error' "$work/thumbsup.log" || tail -n1 "$work/thumbsup.log")"; return; }
    [ -f "$work/thumbsup/index.html" ] || echo "thumbsup made no index.html"
}
why=$(thumbsup_missing)
if [ -z "$why" ]; then
    pages+=("thumbsup=$work/thumbsup/index.html")
else
    echo "thumbsup: not scored: $why"
fi

node "$here/scores.mjs" "$runs" "${pages[@]}"
