#!/usr/bin/env bash
# Times pictavo-album making the whole album of folders of camera-like JPEG pictures, side by
# side with baseline_limit, the least a single-threaded program does to learn every picture's
# size (it lists and sorts the folder as the album does and makes four system calls a
# picture: openat, two preads of aligned 4 KiB blocks, close), and prints each ratio of the
# medians last.
#
#   benchmarks/album-speed/run.sh [BUILD_DIR] [COUNT]
#
# BUILD_DIR: a configured build of the project (default build/, from `cmake --preset
# default`). COUNT: pictures in the main folder (default 10000). The baseline is built from
# its C source, BASELINE_C (default: perf/baseline_limit.c in the shared folder beside the
# project's checkout). The folders are made once under WORK_DIR (default: a folder in the
# system's temporary folder, outside the source tree) and kept for later runs.
#
# Cases: COUNT pictures with a warm cache, with the default threads and with one thread;
# the same with a cold cache (the page cache dropped before every run: root only, otherwise
# skipped with a message); 1,000 pictures; 100,000 files of which COUNT are pictures; COUNT
# pictures of mixed kinds (a fifth each JPEG, PNG, WebP, HEIC and AVIF, with --all-kinds)
# against the baseline on the COUNT camera JPEGs; the system calls a picture (strace -c) in
# both folders; peak resident memory at 50,000 pictures.
#
# With BEFORE_BUILD=DIR, each timed case also runs that build's pictavo-album ("before") in
# the same hyperfine runs, and its ratios are printed beside this tree's.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
count=${2:-10000}
baseline_c=${BASELINE_C:-$root/../shared/perf/baseline_limit.c}
work=${WORK_DIR:-${TMPDIR:-/tmp}/pictavo-album-speed}
runs=${RUNS:-10}

. "$root/benchmarks/checks.sh"
need_build "$build"
need_baseline "$baseline_c"
need_tools hyperfine /usr/bin/time strace node cc

cmake --build "$build" --target pictavo-album album_speed_folder album_kinds_folder >/dev/null
album="$build/cli/pictavo-album"
before_album=
if [ -n "${BEFORE_BUILD:-}" ]; then
    before_album="$(cd "$BEFORE_BUILD" && pwd)/cli/pictavo-album"
    [ -x "$before_album" ] || { echo "run.sh: $before_album is missing: build it first" >&2; exit 2; }
fi
# before_for ARGS...: sets before to the hyperfine arguments that run the before build with
# ARGS (none without BEFORE_BUILD).
before_for() {
    before=()
    if [ -n "$before_album" ]; then
        before=(--command-name before "$before_album $*")
    fi
}
mkdir -p "$work"
baseline="$work/baseline_limit"
cc -O2 -o "$baseline" "$baseline_c"

threads_option=()
if "$album" --help 2>&1 | grep -q -- '--threads'; then
    threads_option=(--threads 1)
fi

# folder NAME PICTURES [OTHER_FILES]: made once, then reused.
folder() {
    local dir="$work/$1"
    if [ ! -f "$dir.complete" ]; then
        rm -rf "$dir"
        echo "run.sh: making $2 pictures${3:+ and $3 other files} in $dir" >&2
        "$build/benchmarks/album_speed_folder" "$dir" "$2" ${3:+"$3"} >&2
        # One run first: it creates the page template, which later runs only read.
        "$album" "$dir" >/dev/null
        touch "$dir.complete"
    fi
    echo "$dir"
}

results="$work/results"
rm -rf "$results"
mkdir -p "$results"

# compare CASE FOLDER [hyperfine options...]: baseline and album side by side.
compare() {
    local name=$1 dir=$2
    shift 2
    before_for "$dir"
    hyperfine --warmup 2 --runs "$runs" --shell=none --style basic "$@" \
        --export-json "$results/$name.json" \
        --command-name baseline "$baseline $dir" \
        --command-name pictavo-album "$album $dir" \
        "${before[@]}" >&2
}
compare_one_thread() {
    local dir=$1
    before_for "${threads_option[*]}" "$dir"
    hyperfine --warmup 2 --runs "$runs" --shell=none --style basic \
        --export-json "$results/one-thread.json" \
        --command-name baseline "$baseline $dir" \
        --command-name pictavo-album "$album ${threads_option[*]} $dir" \
        "${before[@]}" >&2
}

main=$(folder "pictures-$count" "$count")
compare warm "$main"
if ((${#threads_option[@]})); then
    compare_one_thread "$main"
else
    echo "run.sh: pictavo-album has no --threads option: the one-thread case is skipped" >&2
fi
if [ "$(id -u)" -eq 0 ] && [ -w /proc/sys/vm/drop_caches ]; then
    before_for "$main"
    hyperfine --runs 5 --shell=bash --style basic \
        --prepare 'sync; echo 3 > /proc/sys/vm/drop_caches' \
        --export-json "$results/cold.json" \
        --command-name baseline "$baseline $main" \
        --command-name pictavo-album "$album $main" \
        "${before[@]}" >&2
else
    echo "run.sh: dropping the page cache needs root: the cold-cache case is skipped" >&2
fi
compare small "$(folder pictures-1000 1000)"
compare mixed "$(folder "mixed-$count" "$count" $((100000 - count)))"

# The other kinds: the album of a folder of mixed kinds beside the baseline on as many
# camera JPEGs, which is all it reads.
kinds="$work/kinds-$count"
if [ ! -f "$kinds.complete" ]; then
    rm -rf "$kinds"
    echo "run.sh: making $count pictures of mixed kinds in $kinds" >&2
    "$build/benchmarks/album_kinds_folder" "$kinds" "$count" >&2
    "$album" --all-kinds "$kinds" >/dev/null
    touch "$kinds.complete"
fi
before_for --all-kinds "$kinds"
hyperfine --warmup 2 --runs "$runs" --shell=none --style basic \
    --export-json "$results/kinds.json" \
    --command-name baseline "$baseline $main" \
    --command-name pictavo-album "$album --all-kinds $kinds" \
    "${before[@]}" >&2
strace -f -c -o "$results/strace-kinds.txt" "$album" --all-kinds "$kinds" >/dev/null

# System calls a picture, and how many listings and flushes a request makes.
strace -f -c -o "$results/strace.txt" "$album" "$main" >/dev/null
strace -f -e trace=openat -o "$results/opens.txt" "$album" "$main" >/dev/null
# Peak memory at 50,000 pictures.
big=$(folder pictures-50000 50000)
/usr/bin/time -v "$album" "$big" 2>"$results/time-50000.txt" >/dev/null
/usr/bin/time -v "$baseline" "$big" 2>"$results/time-50000-baseline.txt" >/dev/null

node - "$results" "$count" <<'JS'
const fs = require('fs');
const [dir, count] = process.argv.slice(2);
const read = (name) => {
    const file = `${dir}/${name}.json`;
    if (!fs.existsSync(file)) return null;
    return Object.fromEntries(JSON.parse(fs.readFileSync(file, 'utf8')).results.map((r) => [r.command, r]));
};
const peakKb = (name) => Number(/Maximum resident set size \(kbytes\): (\d+)/.exec(fs.readFileSync(`${dir}/${name}`, 'utf8'))[1]);
const ms = (s) => `${(s * 1000).toFixed(1)} ms`;
const lines = [];
const cases = [
    ['warm', `${count} pictures, warm cache, default threads`, 1.1],
    ['one-thread', `${count} pictures, warm cache, one thread`, 1.5],
    ['cold', `${count} pictures, cold cache, default threads`, 0.5],
    ['small', '1,000 pictures, warm cache', 2.0],
    ['mixed', `100,000 files holding ${count} pictures, warm cache`, 1.5],
    ['kinds', `${count} pictures of mixed kinds (JPEG, PNG, WebP, HEIC, AVIF; baseline on as many JPEGs)`, 1.0],
];
let missed = 0;
for (const [name, what, target] of cases) {
    const r = read(name);
    if (!r) { lines.push(`${what}: skipped`); continue; }
    const ratio = r['pictavo-album'].median / r.baseline.median;
    if (ratio > target) missed++;
    const before = r.before ? `; before ${ms(r.before.median)}, ratio ${(r.before.median / r.baseline.median).toFixed(2)}` : '';
    lines.push(`${what}: pictavo-album ${ms(r['pictavo-album'].median)}, baseline ${ms(r.baseline.median)}, ` +
               `ratio ${ratio.toFixed(2)} (target at most ${target.toFixed(2)}) ${ratio <= target ? 'met' : 'MISSED'}${before}`);
}
// strace -c: "% time seconds usecs/call calls errors syscall", then a total line.
const straceCalls = (name) => {
    const calls = {};
    let total = 0;
    for (const line of fs.readFileSync(`${dir}/${name}`, 'utf8').split('\n')) {
        const f = line.trim().split(/\s+/);
        if (f.length >= 5 && /^\d+$/.test(f[3])) {
            const call = f[f.length - 1];
            if (call === 'total') total = Number(f[3]); else calls[call] = Number(f[3]);
        }
    }
    return {calls, total};
};
const {calls, total} = straceCalls('strace.txt');
const perPicture = total / Number(count);
const listings = fs.readFileSync(`${dir}/opens.txt`, 'utf8').split('\n').filter((l) => l.includes('O_DIRECTORY')).length;
lines.push(`system calls: ${total} for ${count} pictures, ${perPicture.toFixed(2)} a picture ` +
           `(target at most 4.10) ${perPicture <= 4.1 ? 'met' : 'MISSED'}; ${listings} folder listings, ` +
           `${calls.fsync || 0} fsync, ${calls.fdatasync || 0} fdatasync`);
if (perPicture > 4.1) missed++;
const kindsTotal = straceCalls('strace-kinds.txt').total;
const kindsPerPicture = kindsTotal / Number(count);
lines.push(`system calls, mixed kinds: ${kindsTotal} for ${count} pictures, ${kindsPerPicture.toFixed(2)} a picture ` +
           `(target at most 4.50) ${kindsPerPicture <= 4.5 ? 'met' : 'MISSED'}`);
if (kindsPerPicture > 4.5) missed++;
const peak = peakKb('time-50000.txt') / 1024;
lines.push(`peak memory, 50,000 pictures: pictavo-album ${peak.toFixed(1)} MB, baseline ` +
           `${(peakKb('time-50000-baseline.txt') / 1024).toFixed(1)} MB (target at most 50 MB) ${peak <= 50 ? 'met' : 'MISSED'}`);
if (peak > 50) missed++;
console.log(lines.join('\n'));
process.exit(missed ? 1 : 0);
JS
