#!/usr/bin/env bash
# Times the measuring of a folder of short videos (COUNT of them, default 1000: copies of five
# clips made by ffmpeg, in the shares a phone's folder has them: half H.264 MP4 files with
# their movie box last, as phones write them, one in five of those turned by its matrix; one
# in ten an MP4 file with its movie box first; one in five an HEVC QuickTime movie with a
# place, its movie box last; one in five a VP9 WebM file), side by side with baseline_limit
# measuring as many camera-like JPEG pictures, the least a single-threaded program does for a
# picture (openat, two preads of aligned 4 KiB blocks, close). Both are built and run as they
# are, from a warm cache, in ROUNDS rounds that take turns between them (so that a change in
# the machine's load falls on both alike), and their times of every round are pooled. Prints
# the time a file of each and their ratio, of the medians (target: the videos at most 1.5
# times the baseline, both on one thread); the same with each program's start taken off (its
# median time on an empty folder); the same with the default threads, and the whole album of
# the videos (--videos); and the system calls a video and a picture (strace -c; target at
# most 6 a video). Exits with 1 when a target is missed.
#
#   benchmarks/video-measuring/run.sh [BUILD_DIR] [COUNT]
#
# BUILD_DIR: a configured build of the project (default build/). The baseline is built from
# BASELINE_C (default: perf/baseline_limit.c in the shared folder beside the project's
# checkout) with cc -O2. The folders are made once under WORK_DIR (default: a folder in the
# system's temporary folder) and kept for later runs. RUNS timed runs a round (default 10).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
count=${2:-1000}
baseline_c=${BASELINE_C:-$root/../shared/perf/baseline_limit.c}
work=${WORK_DIR:-${TMPDIR:-/tmp}/pictavo-video-measuring}
runs=${RUNS:-10}
rounds=${ROUNDS:-4}

. "$root/benchmarks/checks.sh"
need_build "$build"
need_baseline "$baseline_c"
need_tools hyperfine strace node cc ffmpeg

cmake --build "$build" --target pictavo-album album_speed_folder measure_videos >/dev/null
album="$build/cli/pictavo-album"
measure="$build/benchmarks/measure_videos"
mkdir -p "$work"
baseline="$work/baseline_limit"
cc -O2 -o "$baseline" "$baseline_c"

# The clips, then COUNT copies of them under names a phone gives.
videos="$work/phone-videos-$count"
if [ ! -f "$videos.complete" ]; then
    rm -rf "$videos" "$work/clips"
    mkdir -p "$videos" "$work/clips"
    echo "run.sh: making $count videos in $videos" >&2
    clips="$work/clips"
    pattern=(-f lavfi -i testsrc=size=640x360:rate=30:duration=2 -f lavfi -i sine=duration=2)
    ffmpeg -nostdin -v error -y "${pattern[@]}" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac \
        "$clips/last.mp4"
    ffmpeg -nostdin -v error -y -i "$clips/last.mp4" -c copy -metadata:s:v:0 rotate=90 "$clips/turned-last.mp4"
    ffmpeg -nostdin -v error -y -i "$clips/last.mp4" -c copy -movflags +faststart -metadata:s:v:0 rotate=90 \
        "$clips/turned-first.mp4"
    ffmpeg -nostdin -v error -y "${pattern[@]}" -c:v libx265 -preset ultrafast -x265-params log-level=error \
        -tag:v hvc1 -c:a aac -metadata location=+48.8583+002.2945/ "$clips/phone.mov"
    ffmpeg -nostdin -v error -y "${pattern[@]}" -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus \
        "$clips/clip.webm"
    # Of every ten: four MP4 files with the movie box last and one more turned, one with the
    # movie box first, two QuickTime movies, two WebM files.
    sources=(last.mp4 last.mp4 last.mp4 last.mp4 turned-last.mp4 turned-first.mp4 phone.mov phone.mov clip.webm
             clip.webm)
    for ((k = 0; k < count; k++)); do
        src=${sources[$((k % 10))]}
        cp "$clips/$src" "$videos/VID_$((20240501000 + k)).${src##*.}"
    done
    touch "$videos.complete"
fi
pictures="$work/pictures-$count"
if [ ! -f "$pictures.complete" ]; then
    rm -rf "$pictures"
    echo "run.sh: making $count pictures in $pictures" >&2
    "$build/benchmarks/album_speed_folder" "$pictures" "$count" >&2
    touch "$pictures.complete"
fi

empty="$work/empty"
mkdir -p "$empty"

results="$work/results"
rm -rf "$results"
mkdir -p "$results"
for ((round = 0; round < rounds; round++)); do
    hyperfine --warmup 3 --runs "$runs" --shell=none --style basic --export-json "$results/one-thread-$round.json" \
        --command-name baseline "$baseline $pictures" \
        --command-name videos "$measure --threads 1 $videos" \
        --command-name baseline-start "$baseline $empty" \
        --command-name videos-start "$measure --threads 1 $empty" >&2
    hyperfine --warmup 3 --runs "$runs" --shell=none --style basic --export-json "$results/threads-$round.json" \
        --command-name baseline "$baseline $pictures" \
        --command-name videos "$measure $videos" \
        --command-name album "$album --videos $videos" >&2
done
strace -f -c -o "$results/strace-videos.txt" "$measure" --threads 1 "$videos" >/dev/null
strace -f -c -o "$results/strace-baseline.txt" "$baseline" "$pictures" >/dev/null

node - "$results" "$count" "$rounds" <<'JS'
const fs = require('fs');
const [dir, count, rounds] = process.argv.slice(2);
const median = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
// The median of every timed run of each command, over all rounds.
const read = (name) => {
    const times = {};
    for (let r = 0; r < Number(rounds); r++)
        for (const result of JSON.parse(fs.readFileSync(`${dir}/${name}-${r}.json`, 'utf8')).results)
            (times[result.command] ??= []).push(...result.times);
    return Object.fromEntries(Object.entries(times).map(([command, t]) => [command, median(t)]));
};
const us = (s) => `${(s * 1e6 / Number(count)).toFixed(2)} us a file`;
const lines = [];
let missed = 0;
const one = read('one-thread');
const ratio = one.videos / one.baseline;
if (ratio > 1.5) missed++;
lines.push(`${count} videos, one thread: measuring ${us(one.videos)}, baseline on as many JPEGs ${us(one.baseline)}, ` +
           `ratio ${ratio.toFixed(2)} (target at most 1.50) ${ratio <= 1.5 ? 'met' : 'MISSED'}`);
const videosWork = one.videos - one['videos-start'], baselineWork = one.baseline - one['baseline-start'];
lines.push(`each program's start taken off (videos ${(one['videos-start'] * 1e3).toFixed(2)} ms, baseline ` +
           `${(one['baseline-start'] * 1e3).toFixed(2)} ms on an empty folder): videos ${us(videosWork)}, ` +
           `baseline ${us(baselineWork)}, ratio ${(videosWork / baselineWork).toFixed(2)}`);
const all = read('threads');
lines.push(`${count} videos, default threads: measuring ${us(all.videos)}, baseline ${us(all.baseline)}, ` +
           `ratio ${(all.videos / all.baseline).toFixed(2)}; the whole album (--videos) ${us(all.album)}`);
// The calls of an strace -c summary: all of them, and the preads.
const calls = (name) => {
    let total = 0, preads = 0;
    for (const line of fs.readFileSync(`${dir}/strace-${name}.txt`, 'utf8').split('\n')) {
        const f = line.trim().split(/\s+/);
        const n = f.length >= 5 && /^\d+$/.test(f[3]) ? Number(f[3]) : 0;
        if (f[f.length - 1] === 'total') total = n;
        if (f[f.length - 1] === 'pread64') preads = n;
    }
    return {all: total / Number(count), preads: preads / Number(count)};
};
const videoCalls = calls('videos'), pictureCalls = calls('baseline');
if (videoCalls.all > 6) missed++;
lines.push(`system calls: ${videoCalls.all.toFixed(2)} a video (${videoCalls.preads.toFixed(2)} pread), ` +
           `${pictureCalls.all.toFixed(2)} a picture for the baseline (${pictureCalls.preads.toFixed(2)} pread), the ` +
           `programs' start and listing included; target at most 6 a video ${videoCalls.all <= 6 ? 'met' : 'MISSED'}`);
console.log(lines.join('\n'));
process.exit(missed ? 1 : 0);
JS
