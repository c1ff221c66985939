#!/usr/bin/env bash
# The web-sized copies, side by side with a peer album generator (llgal, installed by
# setup.sh beside this file), on folders of camera-like 3-megapixel photos (noise,
# gradients, fine detail, an EXIF block with a GPS position, every fifth stored sideways):
#
#   benchmarks/web-copies/run.sh [BUILD_DIR] [COUNT] [LARGE_COUNT]
#
# 1. COUNT photos (default 200), warm cache: the first run with copies against llgal's first
#    run on the same photos (thumbnails and slides scaled into 768 x 400), and the ratio.
# 2. The same folder again with nothing changed, against a run with the option off.
# 3. LARGE_COUNT pictures (default 10000; hard links to the COUNT photos under other names,
#    so each is decoded and copied like a picture of its own): time and peak resident memory.
# 4. The page weight on first view for 50 photos, measured in Chromium over HTTP.
#
# With BEFORE_BUILD=DIR, each case also runs that build's pictavo-album ("before") beside
# BUILD_DIR's ("after"), in the same hyperfine runs.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
count=${2:-200}
large=${3:-10000}
here=$root/benchmarks/web-copies
album=$build/cli/pictavo-album
photos=$build/benchmarks/web_copies_photos
. "$root/benchmarks/checks.sh"
set_albums "$build"
need_built "${albums[@]}" "$photos"
for tool in hyperfine /usr/bin/time node; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing: run scripts/install-deps" >&2; exit 2; }
done
"$here/setup.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/pictavo-web-copies-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/photos"
echo "making $count photos..."
"$photos" "$work/photos" "$count"
cat "$work"/photos/*.jpg >/dev/null

echo
echo "== 1. first run, $count photos, warm cache"
first=()
for i in "${!albums[@]}"; do
    cp -r "$work/photos" "$work/first$i"
    first+=(-n "${labels[$i]}" --prepare "rm -rf '$work/first$i/web'" "'${albums[$i]}' --web-copies '$work/first$i'")
done
cp -r "$work/photos" "$work/peer"
hyperfine --runs 3 --export-json "$work/first.json" "${first[@]}" \
    -n llgal --prepare "rm -rf '$work/peer/.llgal' '$work/peer/index.html'" "cd '$work/peer' && llgal --sx 768 --sy 400 >/dev/null 2>&1"
rm -rf "$work"/first*/
node -e '
const r = require(process.argv[1]).results;
const peer = r[r.length - 1].median;
for (const t of r.slice(0, -1))
    console.log(`${t.command}: pictavo-album ${t.median.toFixed(2)} s, llgal ${peer.toFixed(2)} s: ` +
                `pictavo-album takes 1/${(peer / t.median).toFixed(1)} of the time`);' "$work/first.json"

echo
echo "== 2. rerun with nothing changed, against the option off"
# Runs of a few milliseconds: started without a shell, many times, so the medians hold.
rerun=()
for i in "${!albums[@]}"; do
    cp -r "$work/photos" "$work/rerun$i"
    "${albums[$i]}" --web-copies "$work/rerun$i" >/dev/null
    rerun+=(-n "${labels[$i]}" "'${albums[$i]}' --web-copies '$work/rerun$i'"
            -n "${labels[$i]}, option off" "'${albums[$i]}' --no-web-copies '$work/photos'")
done
hyperfine -N --warmup 20 --runs 300 --export-json "$work/rerun.json" "${rerun[@]}"
rm -rf "$work"/rerun*/
node -e '
const r = require(process.argv[1]).results;
for (let i = 0; i < r.length; i += 2)
    console.log(`${r[i].command}: rerun ${(r[i].median * 1000).toFixed(1)} ms, option off ${(r[i + 1].median * 1000).toFixed(1)} ms: ` +
                `ratio ${(r[i].median / r[i + 1].median).toFixed(2)}`);' "$work/rerun.json"

echo
echo "== 3. $large pictures with copies"
mkdir "$work/large"
for ((i = 0; i < large; i++)); do
    n=$(printf '%04d' $((i % count + 1)))
    ln "$work/photos/photo$n.jpg" "$work/large/pic$(printf '%05d' "$i").jpg"
done
for i in "${!albums[@]}"; do
    rm -rf "$work/large/web"
    /usr/bin/time -f "${labels[$i]}: time %e s, peak resident memory %M KB" "${albums[$i]}" --web-copies "$work/large"
done
rm -rf "$work/large"

echo
echo "== 4. page weight on first view, 50 photos"
mkdir "$work/fifty"
for ((i = 1; i <= 50; i++)); do
    n=$(printf '%04d' "$i")
    ln "$work/photos/photo$n.jpg" "$work/fifty/photo$n.jpg"
done
for i in "${!albums[@]}"; do
    rm -rf "$work/fifty/web"
    "${albums[$i]}" --web-copies "$work/fifty" >/dev/null
    echo -n "${labels[$i]}: "
    node "$here/page-weight.mjs" "$work/fifty/album.html"
done
"$album" --no-web-copies "$work/fifty" >/dev/null
echo -n "option off: "
node "$here/page-weight.mjs" "$work/fifty/album.html"
