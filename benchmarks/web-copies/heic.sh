#!/usr/bin/env bash
# The web-sized copies of phone-like HEIC photos (12 megapixels, made by libheif's encoder,
# every fourth turned by irot), side by side with vipsthumbnail from Debian making the same
# three sizes, one process a picture and size, on all cores (xargs -P):
#
#   benchmarks/web-copies/heic.sh [BUILD_DIR] [COUNT]
#
# COUNT photos (default 20), warm cache, the copies removed before each run; hyperfine's
# medians (RUNS runs, default 3), their ratio, and pictavo-album's peak resident memory.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
count=${2:-20}
runs=${RUNS:-3}
album=$build/cli/pictavo-album
cmake --build "$build" --target pictavo-album web_copies_heic >/dev/null
for tool in hyperfine /usr/bin/time vipsthumbnail node xargs; do
    command -v "$tool" >/dev/null || { echo "heic.sh: $tool is missing (vipsthumbnail: libvips-tools)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pictavo-heic-copies-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "making $count HEIC photos..."
"$build/benchmarks/web_copies_heic" "$work/photos" "$count"
cat "$work"/photos/*.HEIC >/dev/null

# One line a copy for xargs: the photo, vipsthumbnail's size, the copy.
mkdir "$work/peer"
for photo in "$work"/photos/*.HEIC; do
    name=$(basename "$photo")
    printf '%s %s %s\n' "$photo" 150x "$work/peer/$name.thumb.jpg" \
        "$photo" 768x400 "$work/peer/$name.1x.jpg" "$photo" 1536x800 "$work/peer/$name.2x.jpg"
done >"$work/jobs"

hyperfine --runs "$runs" --style basic --export-json "$work/heic.json" \
    --prepare "rm -rf '$work/photos/web' '$work/peer'/*.jpg" \
    --command-name pictavo-album "'$album' --all-kinds --web-copies '$work/photos'" \
    --command-name vipsthumbnail \
    "xargs -P $(nproc) -L 1 sh -c 'vipsthumbnail \"\$0\" --size \"\$1\" -o \"\$2[Q=82,strip]\"' < '$work/jobs'"
rm -rf "$work/photos/web"
/usr/bin/time -v "$album" --all-kinds --web-copies "$work/photos" >/dev/null 2>"$work/time.txt"
copies=$(find "$work/photos/web" -name '*.jpg' | wc -l)

node - "$work/heic.json" "$work/time.txt" "$count" "$copies" <<'JS'
const fs = require('fs');
const [json, time, count, copies] = process.argv.slice(2);
const r = Object.fromEntries(JSON.parse(fs.readFileSync(json, 'utf8')).results.map((x) => [x.command, x.median]));
const peak = Number(/Maximum resident set size \(kbytes\): (\d+)/.exec(fs.readFileSync(time, 'utf8'))[1]) / 1024;
const ratio = r.vipsthumbnail / r['pictavo-album'];
console.log(`${count} HEIC photos, ${copies} copies: pictavo-album ${r['pictavo-album'].toFixed(2)} s, ` +
            `vipsthumbnail ${r.vipsthumbnail.toFixed(2)} s: ${ratio.toFixed(1)} times faster ` +
            `(target at least 3) ${ratio >= 3 ? 'met' : 'MISSED'}; peak resident memory ${peak.toFixed(0)} MB`);
process.exit(ratio >= 3 ? 0 : 1);
JS
