#!/usr/bin/env bash
# The web copies of videos, side by side in one run on the same cores:
#
#   benchmarks/video-copies/run.sh [BUILD_DIR]
#
# 20 phone-like clips of 10 s, made here with ffmpeg: half 1080p H.264/AAC MP4 (as an Android
# phone records them), half 4K 10-bit HLG HEVC QuickTime files with a place (as an iPhone
# does), four of each ten turned a quarter by their display matrix. Every side runs under
# taskset on the first CORES cores (default 4):
#
#   album       pictavo-album --web-copies --videos --threads CORES, the first run
#   thumbsup    thumbsup's first run on the same clips (a folder of its own, hard links to the
#               same files): its three stills of each clip (three ffmpeg runs, each the frame
#               at 1 s, resized by GraphicsMagick) and its playable MP4 (ffmpeg, libx264), at
#               our sizes (--thumb-size 150 --small-size 400 --large-size 800), CORES clips at
#               once (--concurrency CORES), the download link to the original
#               (--video-download link; by default it links the same MP4, made once either way)
#   one by one  the plain ffmpeg and ffprobe commands that make the same files (the probe,
#               the poster's thumbnail, 1x and 2x JPEG copies, the playable copy), one clip
#               after another, each ffmpeg on all CORES threads
#   xargs -P    the same commands, a clip on each core (xargs -P CORES, -threads 1)
#   rerun       pictavo-album again with nothing changed (hyperfine, 10 runs)
#
# RUNS (default 1) first runs of each side; the medians are printed, with three peaks of
# resident memory: the side's own process (pictavo-album, thumbsup's node; read from its
# VmHWM as it exits, its children apart), its largest ffmpeg or ffprobe child (each runs under
# GNU time through a wrapper first on PATH, which adds a few milliseconds a command to every
# side), and its largest process of all (wait4: a process and the children it waited for).
# The clips are made once, in about half a minute.
#
# thumbsup comes from the npm registry (npm ci in this folder, its SQLite module built against
# the installed Node.js's headers where no built one can be fetched) and needs GraphicsMagick
# and exiftool from Debian; both are installed when missing. Where it cannot be installed or
# run, the script says why and times the other sides.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/benchmarks/video-copies
build=$(cd "${1:-$root/build}" && pwd)
album=$build/cli/pictavo-album
cores=${CORES:-4}
runs=${RUNS:-1}
[ -x "$album" ] || { echo "run.sh: $album is missing: build the project first" >&2; exit 2; }
for tool in ffmpeg ffprobe hyperfine /usr/bin/time taskset xargs cc; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing: run scripts/install-deps" >&2; exit 2; }
done
pin=(taskset -c "0-$((cores - 1))")

work=$(mktemp -d "${TMPDIR:-/tmp}/pictavo-video-copies-XXXXXX")
trap 'rm -rf "$work"' EXIT
clips=$work/clips
mkdir -p "$clips" "$work/plain" "$work/bin"

# ---- the clips ----
echo "making 20 clips of 10 s (1080p H.264 MP4, 4K HLG HEVC QuickTime)..." >&2
place=+48.8577+002.2950/
ff() { ffmpeg -nostdin -v error -y "$@"; }
ff -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 -f lavfi -i sine=frequency=440:duration=10 \
    -c:v libx264 -preset veryfast -profile:v high -pix_fmt yuv420p -c:a aac -metadata "location=$place" \
    "$work/hd.mp4"
ff -f lavfi -i testsrc2=size=3840x2160:rate=30:duration=10 -f lavfi -i sine=frequency=330:duration=10 \
    -vf "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=arib-std-b67:p=bt2020:m=bt2020nc:r=tv,format=yuv420p10le" \
    -c:v libx265 -preset ultrafast -x265-params log-level=error -pix_fmt yuv420p10le -color_trc arib-std-b67 \
    -color_primaries bt2020 -colorspace bt2020nc -tag:v hvc1 -c:a aac -metadata "location=$place" "$work/uhd.mov"
for base in hd.mp4 uhd.mov; do
    ff -i "$work/$base" -c copy -map_metadata 0 -metadata:s:v:0 rotate=90 "$work/turned-$base"
done
# Ten of each, under names of their own: each is probed, decoded and copied as a clip of its own.
for i in 0 1 2 3 4 5 6 7 8 9; do
    turned=$([ "$i" -lt 4 ] && echo turned- || true)
    cp "$work/${turned}hd.mp4" "$clips/VID_2024050${i}_120000.mp4"
    cp "$work/${turned}uhd.mov" "$clips/IMG_041${i}.MOV"
done
mkdir "$work/thumbsup-clips"
cp -l "$clips"/* "$work/thumbsup-clips"

# ---- the plain commands: one clip's, as the album's copies run them ----
# clip, output folder, threads: ffprobe, the poster's three copies, the playable copy.
cat >"$work/plain-clip.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
clip=$1 out=$2 threads=$3
name=$(basename "$clip")
ffprobe -v error -show_entries stream=index,codec_type,codec_name,profile,pix_fmt,width,height,color_space,color_transfer,color_primaries:stream_side_data=rotation:format=duration,format_name -of default "$clip" >/dev/null
if [ "$(ffprobe -v error -select_streams v:0 -show_entries stream_side_data=rotation -of csv=p=0 "$clip")" != "" ]; then
    thumb=150:267 one=225:400 two=450:800
else
    thumb=150:84 one=711:400 two=1422:800
fi
jpeg=()
for copy in t:thumb o:1x x:2x; do
    jpeg+=(-map "[${copy%%:*}]" -frames:v 1 -update 1 -q:v 3 "$out/$name.${copy#*:}.jpg")
done
case $name in
*.MOV)
    tone="zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=mobius:param=0.6:desat=0"
    poster="$tone,zscale=t=bt709,format=rgb24"
    ffmpeg -nostdin -v error -y -threads "$threads" -ss 1000ms -i "$clip" \
        -filter_threads "$threads" -filter_complex "[0:v]$poster,split=3[a][b][c];[a]scale=$thumb:flags=lanczos[t];[b]scale=$one:flags=lanczos[o];[c]scale=$two:flags=lanczos[x]" \
        "${jpeg[@]}"
    size=$([ "$thumb" = 150:267 ] && echo 1080:1920 || echo 1920:1080)
    ffmpeg -nostdin -v error -y -threads "$threads" -i "$clip" -map 0:v:0 -map '0:a:0?' -map_metadata -1 \
        -map_chapters -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact -filter_threads "$threads" \
        -vf "zscale=w=${size%:*}:h=${size#*:}:filter=lanczos:t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=mobius:param=0.6:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p" \
        -c:v libx264 -profile:v high -preset fast -crf 23 -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 \
        -color_trc bt709 -color_range tv -threads "$threads" -c:a aac -b:a 128k -bsf:v filter_units=remove_types=6 \
        -metadata:s:v:0 "encoder=AVC Coding" -movflags +faststart -f mp4 "$out/$name.mp4"
    ;;
*)
    ffmpeg -nostdin -v error -y -threads "$threads" -ss 1000ms -i "$clip" \
        -filter_threads "$threads" -filter_complex "[0:v]scale=in_color_matrix=bt709:out_color_matrix=bt709,format=rgb24,split=3[a][b][c];[a]scale=$thumb:flags=lanczos[t];[b]scale=$one:flags=lanczos[o];[c]scale=$two:flags=lanczos[x]" \
        "${jpeg[@]}"
    ffmpeg -nostdin -v error -y -threads "$threads" -i "$clip" -map 0:v:0 -map '0:a:0?' -map_metadata -1 \
        -map_chapters -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact -c copy \
        -metadata:s:v:0 "encoder=AVC Coding" -movflags +faststart -f mp4 "$out/$name.mp4"
    ;;
esac
EOF
chmod +x "$work/plain-clip.sh"

# ---- thumbsup ----
# thumbsup needs GraphicsMagick's gm and exiftool on the PATH, and better-sqlite3, a native
# module: without a built one for this Node.js, npm builds it with node-gyp, which takes the
# headers the installed Node.js keeps in /usr/include/node rather than fetching them.
thumbsup=$here/node_modules/.bin/thumbsup
thumbsup_missing() {
    local as_root=() packages=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    command -v gm >/dev/null || packages+=(graphicsmagick)
    command -v exiftool >/dev/null || packages+=(libimage-exiftool-perl)
    if ((${#packages[@]})); then
        DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y \
            --no-install-recommends "${packages[@]}" >"$work/thumbsup.log" 2>&1 ||
            { echo "${packages[*]} could not be installed (apt-get install ${packages[*]})"; return; }
    fi
    command -v node >/dev/null && command -v npm >/dev/null || { echo "Node.js and npm are not installed"; return; }
    if [ ! -x "$thumbsup" ]; then
        local headers=()
        [ -f /usr/include/node/node.h ] && headers=(env npm_config_nodedir=/usr)
        (cd "$here" && "${headers[@]}" npm ci --no-audit --no-fund --loglevel=error) >"$work/thumbsup.log" 2>&1 ||
            { echo "npm ci failed: $(grep -m1 -i 'err' "$work/thumbsup.log" || tail -n1 "$work/thumbsup.log")"; return; }
    fi
    "$thumbsup" --version >"$work/thumbsup.log" 2>&1 ||
        { echo "thumbsup does not start: $(grep -m1 -i 'error' "$work/thumbsup.log" || tail -n1 "$work/thumbsup.log")"; return; }
}
echo "installing thumbsup where it is missing..." >&2
thumbsup_why=$(thumbsup_missing)
sides=(album)
[ -z "$thumbsup_why" ] && sides+=(thumbsup)
sides+=(onebyone parallel)

# ---- the peaks of memory ----
# The side's own process: it runs traced, stopped as it exits, while its memory and its VmHWM
# are still there; its largest process: what wait4 reports of it.
cat >"$work/peak.c" <<'EOF'
#define _GNU_SOURCE
#include <stdio.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long ownPeak(pid_t pid)
{
    char path[64], line[256];
    long kb = -1;
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *f = fopen(path, "r");
    if (!f)
        return -1;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmHWM: %ld", &kb) == 1)
            break;
    fclose(f);
    return kb;
}

/* peak OUT COMMAND...: appends "seconds own-peak-kB largest-peak-kB" to OUT. */
int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = fork();
    if (pid == 0) {
        ptrace(PTRACE_TRACEME, 0, 0, 0);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status;
    struct rusage ru;
    long own = -1;
    if (waitpid(pid, &status, 0) < 0 || !WIFSTOPPED(status))
        return 1;
    ptrace(PTRACE_SETOPTIONS, pid, 0, PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    ptrace(PTRACE_CONT, pid, 0, 0);
    for (;;) {
        if (wait4(pid, &status, __WALL, &ru) < 0)
            return 1;
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        int event = status >> 16;
        if (event == PTRACE_EVENT_EXIT)
            own = ownPeak(pid);
        ptrace(PTRACE_CONT, pid, 0, event ? 0 : WSTOPSIG(status));
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    FILE *out = fopen(argv[1], "a");
    if (!out)
        return 1;
    fprintf(out, "%.2f %ld %ld\n", (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9, own,
            ru.ru_maxrss);
    fclose(out);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
EOF
cc -O2 -o "$work/peak" "$work/peak.c"
# Every side's ffmpeg and ffprobe, found first on PATH, run under GNU time, which appends each
# one's peak to the file CHILD_PEAKS names.
for tool in ffmpeg ffprobe; do
    printf '#!/bin/sh\nexec /usr/bin/time -a -o "$CHILD_PEAKS" -f "%%M %s" %s "$@"\n' "$tool" "$(command -v "$tool")" \
        >"$work/bin/$tool"
    chmod +x "$work/bin/$tool"
done

# ---- the sides ----
# Runs a side's command: its wall-clock seconds, its own process's, its largest child's and its
# largest process's peak RSS in MB, and the number of ffmpeg and ffprobe commands it ran,
# appended to the side's file.
timed() {
    local side=$1
    shift
    rm -f "$work/time.out" "$work/children.out"
    touch "$work/children.out"
    CHILD_PEAKS=$work/children.out PATH=$work/bin:$PATH "$work/peak" "$work/time.out" "$@" >/dev/null || return
    read -r seconds own largest <"$work/time.out"
    awk -v s="$seconds" -v o="$own" -v l="$largest" '
        $2 == "ffmpeg" || $2 == "ffprobe" { n++; if ($1 > c) c = $1 }
        END { printf "%s %.1f %.1f %.1f %d\n", s, o / 1024, c / 1024, l / 1024, n }' "$work/children.out" \
        >>"$work/$side.times"
}
for ((run = 1; run <= runs; run++)); do
    echo "run $run of $runs..." >&2
    rm -rf "$clips/web" "$clips"/*.INC "$clips"/*.html "$clips"/*.SRC "$clips/PictavoDir.INI"
    timed album "${pin[@]}" "$album" --title Clips --web-copies --videos --threads "$cores" "$clips"
    if [[ " ${sides[*]} " == *" thumbsup "* ]]; then
        rm -rf "$work/thumbsup"
        if ! timed thumbsup "${pin[@]}" "$thumbsup" --input "$work/thumbsup-clips" --output "$work/thumbsup" \
            --title Clips --video-download link --concurrency "$cores" --thumb-size 150 --small-size 400 \
            --large-size 800 --log-file "$work/thumbsup.log"; then
            thumbsup_why="thumbsup failed: $(grep -m1 -i 'error' "$work/thumbsup.log" || tail -n1 "$work/thumbsup.log")"
            sides=(album onebyone parallel)
        fi
    fi
    rm -rf "$work/plain"/*
    timed onebyone "${pin[@]}" bash -c 'for c in "$1"/*.mp4 "$1"/*.MOV; do "$2" "$c" "$3" "$4"; done' _ \
        "$clips" "$work/plain-clip.sh" "$work/plain" "$cores"
    rm -rf "$work/plain"/*
    timed parallel "${pin[@]}" bash -c 'ls "$1"/*.mp4 "$1"/*.MOV | xargs -P "$4" -I{} "$2" {} "$3" 1' _ \
        "$clips" "$work/plain-clip.sh" "$work/plain" "$cores"
done
hyperfine -N --runs 10 --warmup 1 --style basic --export-json "$work/rerun.json" \
    "${pin[*]} '$album' --title Clips --web-copies --videos --threads $cores '$clips'" >/dev/null
rerun=$(sed -n 's/.*"median": *\([0-9.]*\).*/\1/p' "$work/rerun.json" | head -1)

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column() { cut -d' ' -f"$2" "$work/$1.times" | median; }
echo
[ -z "$thumbsup_why" ] || echo "thumbsup: not timed: $thumbsup_why"
echo "| 20 clips of 10 s, $cores cores | median | peak RSS: own process | largest ffmpeg | largest process | ffmpeg/ffprobe commands |"
echo "|---|---|---|---|---|---|"
for side in "${sides[@]}"; do
    label=$(case $side in album) echo "pictavo-album, first run" ;; thumbsup) echo "thumbsup, first run" ;;
        onebyone) echo "plain ffmpeg, one by one" ;; parallel) echo "plain ffmpeg, xargs -P $cores" ;; esac)
    own=$(case $side in album | thumbsup) echo "$(column "$side" 2) MB" ;; *) echo "(bash)" ;; esac)
    printf "| %s | %.1f s | %s | %s MB | %s MB | %s |\n" "$label" "$(column "$side" 1)" "$own" \
        "$(column "$side" 3)" "$(column "$side" 4)" "$(column "$side" 5)"
done
printf "| pictavo-album, rerun with nothing changed | %.1f ms | | | | |\n" "$(awk -v s="$rerun" 'BEGIN { print s * 1000 }')"
echo
echo "copies made: $(ls "$clips/web" | grep -c '\.mp4$') playable, $(ls "$clips/web" | grep -c '\.jpg$') poster copies" \
    "($(du -sh "$clips/web" | cut -f1)); the plain commands: $(ls "$work/plain" | grep -c '\.mp4$') and" \
    "$(ls "$work/plain" | grep -c '\.jpg$')"
if [[ " ${sides[*]} " == *" thumbsup "* ]]; then
    echo "thumbsup made: $(find "$work/thumbsup/media" -name '*.mp4' | wc -l) playable, $(find "$work/thumbsup/media" \
        -name '*.jpg' | wc -l) stills ($(du -sh "$work/thumbsup/media" | cut -f1))"
    shape() { ffprobe -v error -select_streams v:0 -show_entries stream=width,height,color_transfer,r_frame_rate \
        -of csv=p=0 "$1" | head -1 | awk -F, '{ printf "%sx%s %s %s fps", $1, $2, $3, $4 }'; }
    for clip in IMG_0410.MOV VID_20240500_120000.mp4; do
        echo "  $clip: ours $(shape "$clips/web/$clip.mp4"), thumbsup's $(shape "$work/thumbsup/media/large/${clip%.*}.mp4")"
    done
fi
