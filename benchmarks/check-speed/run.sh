#!/usr/bin/env bash
# Times `pictavo-album --check` against `pictavo-album` making the album, on the same folder
# of camera-like JPEG pictures with a description for each, and prints the ratio of the
# medians. The check reads what the album reads (the listing, the catalogue, the template and
# every picture's headers), plus each file's size and each JPEG's EXIF GPS pointer, and
# writes nothing.
#
#   benchmarks/check-speed/run.sh [BUILD_DIR] [COUNT]
#
# BUILD_DIR: a configured build (default build/, from `cmake --preset default`). COUNT:
# pictures (default 10000). The folder is made once under WORK_DIR (default: a folder in the
# system's temporary folder) and kept for later runs. Target: the check takes at most 2 times
# the album's time. The exit status is 1 when the target is missed.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
count=${2:-10000}
work=${WORK_DIR:-${TMPDIR:-/tmp}/pictavo-check-speed}
runs=${RUNS:-10}

. "$root/benchmarks/checks.sh"
need_build "$build"
need_tools hyperfine node python3

cmake --build "$build" --target pictavo-album album_speed_folder >/dev/null
album="$build/cli/pictavo-album"
mkdir -p "$work"
dir="$work/pictures-$count"
if [ ! -f "$dir.complete" ]; then
    rm -rf "$dir"
    echo "run.sh: making $count pictures in $dir" >&2
    "$build/benchmarks/album_speed_folder" "$dir" "$count" >&2
    # A description for every picture: 513-byte records of name and description.
    python3 - "$dir" <<'PY'
import os, sys
folder = sys.argv[1]
def field(text):
    data = text.encode()[:255]
    return bytes([len(data)]) + data + bytes(255 - len(data))
with open(os.path.join(folder, '@.VQD'), 'wb') as out:
    for i, name in enumerate(sorted(os.listdir(folder))):
        if name.lower().endswith(('.jpg', '.jpeg')):
            out.write(field(name) + field('Picture %d of the trip, by the sea' % i) + b'\0')
PY
    # One run first: it creates the page template, which later runs only read.
    "$album" "$dir" >/dev/null
    touch "$dir.complete"
fi

results="$work/hyperfine.json"
# The check exits with 1 when it has findings: that is not a failure here.
hyperfine --warmup 2 --runs "$runs" --shell=none --style basic -i --export-json "$results" \
    --command-name album "$album $dir" \
    --command-name check "$album --check $dir" >&2
"$album" --check "$dir" | tail -n 1 >&2 || true

node - "$results" "$count" <<'JS'
const fs = require('fs');
const [file, count] = process.argv.slice(2);
const r = Object.fromEntries(JSON.parse(fs.readFileSync(file, 'utf8')).results.map((x) => [x.command, x]));
const ms = (s) => `${(s * 1000).toFixed(1)} ms`;
const ratio = r.check.median / r.album.median;
const target = 2.0;
console.log(`${count} pictures, warm cache: check ${ms(r.check.median)}, album ${ms(r.album.median)}, ` +
            `ratio ${ratio.toFixed(2)} (target at most ${target.toFixed(2)}) ${ratio <= target ? 'met' : 'MISSED'}`);
process.exit(ratio <= target ? 0 : 1);
JS
