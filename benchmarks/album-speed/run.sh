#!/usr/bin/env bash
# Times pictavo-album over a folder of camera-like JPEG pictures against the least a program
# can do to learn their sizes (read-headers.c), and measures its peak memory.
#
#   benchmarks/album-speed/run.sh [BUILD_DIR] [COUNT]
#
# BUILD_DIR is a configured build of the project (default: build, from `cmake --preset
# default`); COUNT the number of pictures (default 10000). The folder is made once, under
# benchmarks/out/. Targets: at most 1.5 times the header reader's time, at most 50 MB peak
# resident memory. The exit status is 1 when a target is missed.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
count=${2:-10000}
if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "run.sh: $build is not a configured build (cmake --preset default makes build/)" >&2
    exit 2
fi
for tool in hyperfine /usr/bin/time node; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing: run scripts/install-deps" >&2; exit 2; }
done

cmake --build "$build" --target pictavo-album album_speed_folder album_speed_read_headers >/dev/null
album="$build/cli/pictavo-album"
reader="$build/benchmarks/album_speed_read_headers"

out="$root/benchmarks/out/album-speed"
folder="$out/pictures-$count"
mkdir -p "$out"
if [ ! -f "$out/pictures-$count.complete" ]; then
    rm -rf "$folder"
    echo "run.sh: making $count pictures in $folder"
    "$build/benchmarks/album_speed_folder" "$folder" "$count"
    touch "$out/pictures-$count.complete"
fi

# One run first: it creates the page template, which later runs only read.
"$album" "$folder" >/dev/null
"$reader" "$folder"

hyperfine --warmup 2 --runs 10 --shell=none --export-json "$out/hyperfine.json" \
    --command-name read-headers "$reader $folder" \
    --command-name pictavo-album "$album $folder"

/usr/bin/time -v "$album" "$folder" 2>"$out/time.txt" >/dev/null
peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$out/time.txt")
/usr/bin/time -v "$reader" "$folder" 2>"$out/time-reader.txt" >/dev/null
reader_peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$out/time-reader.txt")

node - "$out/hyperfine.json" "$peak_kb" "$reader_peak_kb" "$count" <<'JS'
const [file, peakKb, readerPeakKb, count] = process.argv.slice(2);
const results = JSON.parse(require('fs').readFileSync(file, 'utf8')).results;
const by = Object.fromEntries(results.map((r) => [r.command, r]));
const reader = by['read-headers'], album = by['pictavo-album'];
const ms = (s) => (s * 1000).toFixed(1);
const ratio = album.mean / reader.mean;
const peakMb = Number(peakKb) / 1024;
console.log(`pictures: ${count}`);
console.log(`read-headers:  ${ms(reader.mean)} ms ± ${ms(reader.stddev)} ms, peak ${(Number(readerPeakKb) / 1024).toFixed(1)} MB`);
console.log(`pictavo-album: ${ms(album.mean)} ms ± ${ms(album.stddev)} ms, peak ${peakMb.toFixed(1)} MB`);
console.log(`time ratio: ${ratio.toFixed(2)} (target at most 1.50) ${ratio <= 1.5 ? 'met' : 'MISSED'}`);
console.log(`peak memory: ${peakMb.toFixed(1)} MB (target at most 50 MB) ${peakMb <= 50 ? 'met' : 'MISSED'}`);
process.exit(ratio <= 1.5 && peakMb <= 50 ? 0 : 1);
JS
