#!/usr/bin/env bash
# Lighthouse on the page of web-sized copies of 40 camera-like photos, over HTTP, as a phone
# and as a desktop, beside llgal's page of the same photos (llgal --sx 768 --sy 400):
#
#   benchmarks/lighthouse/run.sh [BUILD_DIR] [RUNS]
#
# Prints the four scores of each (performance, accessibility, best practices, SEO), each the
# median of RUNS runs (default 3). Installs Lighthouse into this folder (npm ci) and llgal
# (benchmarks/web-copies/setup.sh) when they are missing; neither is part of the tests.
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
mkdir "$work/ours"
"$photos" "$work/ours" 40
cp -r "$work/ours" "$work/llgal"
printf '[Options]\r\nWebPageTitle=Forty photos\r\nFileName=album.html\r\nPicHeadings=1\r\n' >"$work/ours/PictavoDir.INI"
"$album" --web-copies "$work/ours" >/dev/null
(cd "$work/llgal" && llgal --sx 768 --sy 400 --title "Forty photos" >/dev/null 2>&1)

node "$here/scores.mjs" "$runs" "pictavo-album --web-copies=$work/ours/album.html" "llgal=$work/llgal/index.html"
