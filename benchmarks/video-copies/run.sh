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
#   one by one  the plain ffmpeg and ffprobe commands that make the same files (the probe,
#               the poster's thumbnail, 1x and 2x JPEG copies, the playable copy), one clip
#               after another, each ffmpeg on all CORES threads
#   xargs -P    the same commands, a clip on each core (xargs -P CORES, -threads 1)
#   rerun       pictavo-album again with nothing changed (hyperfine, 10 runs)
#
# RUNS (default 1) first runs of each side; the medians are printed, with the peak resident
# memory of the largest process of each side (GNU time: a process and the children it
# waited for). The clips are made once, in about half a minute.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
album=$build/cli/pictavo-album
cores=${CORES:-4}
runs=${RUNS:-1}
[ -x "$album" ] || { echo "run.sh: $album is missing: build the project first" >&2; exit 2; }
for tool in ffmpeg ffprobe hyperfine /usr/bin/time taskset xargs; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing: run scripts/install-deps" >&2; exit 2; }
done
pin=(taskset -c "0-$((cores - 1))")

work=$(mktemp -d "${TMPDIR:-/tmp}/pictavo-video-copies-XXXXXX")
trap 'rm -rf "$work"' EXIT
clips=$work/clips
mkdir -p "$clips" "$work/plain"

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

# ---- the sides ----
# Runs a command under GNU time: its wall-clock seconds and its largest process's peak RSS in
# MB, appended to the side's file.
timed() {
    local side=$1
    shift
    /usr/bin/time -f "%e %M" -o "$work/time.out" "$@" >/dev/null
    awk '{ printf "%s %.1f\n", $1, $2 / 1024 }' "$work/time.out" >>"$work/$side.times"
}
for ((run = 1; run <= runs; run++)); do
    echo "run $run of $runs..." >&2
    rm -rf "$clips/web" "$clips"/*.INC "$clips"/*.html "$clips"/*.SRC "$clips/PictavoDir.INI"
    timed album "${pin[@]}" "$album" --title Clips --web-copies --videos --threads "$cores" "$clips"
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
echo
echo "| 20 clips of 10 s, $cores cores | median | peak RSS, largest process |"
echo "|---|---|---|"
for side in album onebyone parallel; do
    label=$(case $side in album) echo "pictavo-album, first run" ;; onebyone) echo "plain ffmpeg, one by one" ;;
        parallel) echo "plain ffmpeg, xargs -P $cores" ;; esac)
    printf "| %s | %.1f s | %s MB |\n" "$label" "$(cut -d' ' -f1 "$work/$side.times" | median)" \
        "$(cut -d' ' -f2 "$work/$side.times" | median)"
done
printf "| pictavo-album, rerun with nothing changed | %.1f ms | |\n" "$(awk -v s="$rerun" 'BEGIN { print s * 1000 }')"
echo
echo "copies made: $(ls "$clips/web" | grep -c '\.mp4$') playable, $(ls "$clips/web" | grep -c '\.jpg$') poster copies" \
    "($(du -sh "$clips/web" | cut -f1)); the plain commands: $(ls "$work/plain" | grep -c '\.mp4$') and" \
    "$(ls "$work/plain" | grep -c '\.jpg$')"
