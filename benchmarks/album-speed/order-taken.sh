#!/usr/bin/env bash
# Times pictavo-album making the album of a folder of camera-like JPEG pictures that record
# when they were taken, in the order of their names (--order name) and in the order they
# were taken (--order taken), side by side in the same hyperfine runs, and counts the system
# calls of each (strace -c). Prints the ratio of the medians and the system calls a picture
# of each last; exits with 1 when the order taken costs more than 1.1 times the name order,
# or more calls on files a picture (the threads' futex and memory calls vary from run to
# run, and are shown in the totals only). The calls a picture are compared to within 0.01:
# a request that writes one file more (its footer's time reached the next second) makes a
# dozen calls more, 0.001 a picture at 10,000 pictures.
#
#   benchmarks/album-speed/order-taken.sh [BUILD_DIR] [COUNT]
#
# BUILD_DIR: a configured build of the project (default build/). COUNT: pictures in the
# folder (default 10000). The folder is made once under WORK_DIR (default: a folder in the
# system's temporary folder) and kept for later runs.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
count=${2:-10000}
work=${WORK_DIR:-${TMPDIR:-/tmp}/pictavo-album-speed}
runs=${RUNS:-10}

. "$root/benchmarks/checks.sh"
need_build "$build"
need_tools hyperfine strace node

cmake --build "$build" --target pictavo-album album_speed_folder >/dev/null
album="$build/cli/pictavo-album"
mkdir -p "$work"
dir="$work/taken-$count"
if [ ! -f "$dir.complete" ]; then
    rm -rf "$dir"
    echo "order-taken.sh: making $count pictures in $dir" >&2
    "$build/benchmarks/album_speed_folder" --taken "$dir" "$count" >&2
    # One run first: it creates the page template, which later runs only read.
    "$album" "$dir" >/dev/null
    touch "$dir.complete"
fi

results="$work/results-order-taken"
rm -rf "$results"
mkdir -p "$results"
# Each run names its order: the folder keeps the last one given.
hyperfine --warmup 2 --runs "$runs" --shell=none --style basic \
    --export-json "$results/order.json" \
    --command-name name "$album --order name $dir" \
    --command-name taken "$album --order taken $dir" >&2
# Each counted run follows a run of its own order, so that both find the files they write
# as they left them.
for order in name taken; do
    "$album" --order "$order" "$dir" >/dev/null
    strace -f -c -o "$results/strace-$order.txt" "$album" --order "$order" "$dir" >/dev/null
done

node - "$results" "$count" <<'JS'
const fs = require('fs');
const [dir, count] = process.argv.slice(2);
const r = Object.fromEntries(JSON.parse(fs.readFileSync(`${dir}/order.json`, 'utf8')).results.map((x) => [x.command, x]));
// strace -c: "% time seconds usecs/call calls errors syscall", then a total line.
const calls = (name) => {
    const byCall = {};
    for (const line of fs.readFileSync(`${dir}/${name}`, 'utf8').split('\n')) {
        const f = line.trim().split(/\s+/);
        if (f.length >= 5 && /^\d+$/.test(f[3])) byCall[f[f.length - 1]] = Number(f[3]);
    }
    return byCall;
};
const fileCalls = ['openat', 'pread64', 'read', 'close', 'fstat', 'newfstatat', 'statx', 'lseek'];
const perPicture = (byCall, names) => names.reduce((sum, c) => sum + (byCall[c] || 0), 0) / Number(count);
const ms = (s) => `${(s * 1000).toFixed(1)} ms`;
const ratio = r.taken.median / r.name.median;
const name = calls('strace-name.txt');
const taken = calls('strace-taken.txt');
const filesByName = perPicture(name, fileCalls);
const filesByTime = perPicture(taken, fileCalls);
console.log(`${count} pictures, warm cache: --order taken ${ms(r.taken.median)}, --order name ${ms(r.name.median)}, ` +
            `ratio ${ratio.toFixed(3)} (target at most 1.10) ${ratio <= 1.1 ? 'met' : 'MISSED'}`);
const same = filesByTime <= filesByName + 0.01;
console.log(`calls on files a picture (${fileCalls.join(', ')}): --order taken ${filesByTime.toFixed(3)}, ` +
            `--order name ${filesByName.toFixed(3)} ${same ? 'met' : 'MISSED'}; pread64 ` +
            `${perPicture(taken, ['pread64']).toFixed(3)} and ${perPicture(name, ['pread64']).toFixed(3)}; all calls ` +
            `${perPicture(taken, ['total']).toFixed(3)} and ${perPicture(name, ['total']).toFixed(3)}`);
process.exit(ratio <= 1.1 && same ? 0 : 1);
JS
