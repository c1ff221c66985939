#!/usr/bin/env bash
# Times the measuring of a folder of short videos (COUNT of them, default 1000: copies of
# four clips made by ffmpeg: H.264 MP4 with its movie box last and one turned with it first,
# an HEVC QuickTime movie with a place, a VP9 WebM), side by side with baseline_limit
# measuring as many camera-like JPEG pictures, the least a single-threaded program does
# for a picture (openat, two preads of aligned 4 KiB blocks, close). Prints the time a file
# of each and their ratio, of the medians (target: the videos at most 1.5 times the
# baseline, both on one thread), the same with the default threads, the whole album of the
# videos (--videos), and the system calls a video (strace -c; target at most 6). Exits with
# 1 when a target is missed.
#
#   benchmarks/video-measuring/run.sh [BUILD_DIR] [COUNT]
#
# BUILD_DIR: a configured build of the project (default build/). The baseline is built from
# BASELINE_C (default: perf/baseline_limit.c in the shared folder beside the project's
# checkout). The folders are made once under WORK_DIR (default: a folder in the system's
# temporary folder) and kept for later runs.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
count=${2:-1000}
baseline_c=${BASELINE_C:-$root/../shared/perf/baseline_limit.c}
work=${WORK_DIR:-${TMPDIR:-/tmp}/pictavo-video-measuring}
runs=${RUNS:-20}

if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "run.sh: $build is not a configured build (cmake --preset default makes build/)" >&2
    exit 2
fi
if [ ! -f "$baseline_c" ]; then
    echo "run.sh: the baseline's source $baseline_c is missing (set BASELINE_C)" >&2
    exit 2
fi
for tool in hyperfine strace node cc ffmpeg; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing: run scripts/install-deps" >&2; exit 2; }
done

cmake --build "$build" --target pictavo-album album_speed_folder measure_videos >/dev/null
album="$build/cli/pictavo-album"
measure="$build/benchmarks/measure_videos"
mkdir -p "$work"
baseline="$work/baseline_limit"
cc -O2 -o "$baseline" "$baseline_c"

# The clips, then COUNT copies of them under names a phone gives.
videos="$work/videos-$count"
if [ ! -f "$videos.complete" ]; then
    rm -rf "$videos" "$work/clips"
    mkdir -p "$videos" "$work/clips"
    echo "run.sh: making $count videos in $videos" >&2
    clips="$work/clips"
    pattern=(-f lavfi -i testsrc=size=640x360:rate=30:duration=2 -f lavfi -i sine=duration=2)
    ffmpeg -nostdin -v error -y "${pattern[@]}" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac \
        "$clips/last.mp4"
    ffmpeg -nostdin -v error -y -i "$clips/last.mp4" -c copy -movflags +faststart -metadata:s:v:0 rotate=90 \
        "$clips/turned.mp4"
    ffmpeg -nostdin -v error -y "${pattern[@]}" -c:v libx265 -preset ultrafast -x265-params log-level=error \
        -tag:v hvc1 -c:a aac -metadata location=+48.8583+002.2945/ "$clips/phone.mov"
    ffmpeg -nostdin -v error -y "${pattern[@]}" -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus \
        "$clips/clip.webm"
    sources=("$clips/last.mp4" "$clips/turned.mp4" "$clips/phone.mov" "$clips/clip.webm")
    for ((k = 0; k < count; k++)); do
        src=${sources[$((k % 4))]}
        cp "$src" "$videos/VID_$((20240501000 + k)).${src##*.}"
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

results="$work/results"
rm -rf "$results"
mkdir -p "$results"
hyperfine --warmup 3 --runs "$runs" --shell=none --style basic --export-json "$results/one-thread.json" \
    --command-name baseline "$baseline $pictures" \
    --command-name videos "$measure --threads 1 $videos" >&2
hyperfine --warmup 3 --runs "$runs" --shell=none --style basic --export-json "$results/threads.json" \
    --command-name baseline "$baseline $pictures" \
    --command-name videos "$measure $videos" \
    --command-name album "$album --videos $videos" >&2
strace -f -c -o "$results/strace.txt" "$measure" --threads 1 "$videos" >/dev/null

node - "$results" "$count" <<'JS'
const fs = require('fs');
const [dir, count] = process.argv.slice(2);
const read = (name) => Object.fromEntries(
    JSON.parse(fs.readFileSync(`${dir}/${name}.json`, 'utf8')).results.map((r) => [r.command, r.median]));
const us = (s) => `${(s * 1e6 / Number(count)).toFixed(1)} us a file`;
const lines = [];
let missed = 0;
const one = read('one-thread');
const ratio = one.videos / one.baseline;
if (ratio > 1.5) missed++;
lines.push(`${count} videos, one thread: measuring ${us(one.videos)}, baseline on as many JPEGs ${us(one.baseline)}, ` +
           `ratio ${ratio.toFixed(2)} (target at most 1.50) ${ratio <= 1.5 ? 'met' : 'MISSED'}`);
const all = read('threads');
lines.push(`${count} videos, default threads: measuring ${us(all.videos)}, baseline ${us(all.baseline)}, ` +
           `ratio ${(all.videos / all.baseline).toFixed(2)}; the whole album (--videos) ${us(all.album)}`);
let total = 0;
for (const line of fs.readFileSync(`${dir}/strace.txt`, 'utf8').split('\n')) {
    const f = line.trim().split(/\s+/);
    if (f.length >= 5 && /^\d+$/.test(f[3]) && f[f.length - 1] === 'total') total = Number(f[3]);
}
const perVideo = total / Number(count);
if (perVideo > 6) missed++;
lines.push(`system calls: ${total} for ${count} videos, ${perVideo.toFixed(2)} a video (the program's start ` +
           `and listing included; target at most 6) ${perVideo <= 6 ? 'met' : 'MISSED'}`);
console.log(lines.join('\n'));
process.exit(missed ? 1 : 0);
JS
