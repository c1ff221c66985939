#!/usr/bin/env bash
# Peak resident memory of pictavo-album with web copies as the album grows, beside the
# album without them: what a picture costs beyond the run's fixed part (its threads, their
# buffers, the libraries), as the slope between two album sizes.
#
#   benchmarks/web-copies/memory.sh [BUILD_DIR] [SIZES...]
#
# SIZES (default 1000 5000 20000) are numbers of pictures. Two folders of each size:
#   links     hard links under other names to 4 small photos (1024 x 768, about 225 KB),
#             so that each name is decoded and copied as a picture of its own
#   distinct  that many different small photos (640 x 480, about 95 KB, each its own noise and detail)
# and three runs of each: the first run with copies (no web folder yet; the median of RUNS,
# default 3), the rerun with nothing changed, and the album with the option off. Peak
# resident memory from /usr/bin/time; the KB a picture is (peak at the larger size - peak at the smaller) /
# (the difference in pictures). With BEFORE_BUILD=DIR, each run is made with that build's
# pictavo-album ("before") too. The folders are made under WORK_DIR (default: a folder in
# the system's temporary folder) and removed at the end unless KEEP=1.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift $(($# > 0 ? 1 : 0))
sizes=("$@")
((${#sizes[@]})) || sizes=(1000 5000 20000)
runs=${RUNS:-3}
photos=$build/benchmarks/web_copies_photos
. "$root/benchmarks/checks.sh"
set_albums "$build"
need_built "${albums[@]}" "$photos"
need_tools /usr/bin/time

work=$(mktemp -d "${WORK_DIR:-${TMPDIR:-/tmp}}/pictavo-copies-memory-XXXXXX")
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
largest=${sizes[0]}
for n in "${sizes[@]}"; do
    ((n > largest)) && largest=$n
done

echo "making the photos in $work..." >&2
mkdir "$work/few" "$work/many"
"$photos" "$work/few" 4 1024 768
# The distinct photos are made by several makers at once, each its own seeds.
makers=$(nproc)
for ((m = 0; m < makers; m++)); do
    mkdir "$work/many/$m"
    "$photos" "$work/many/$m" $(((largest + makers - 1) / makers)) 640 480 "$((m * 1000000))" &
done
wait

# folder KIND SIZE: a folder of SIZE pictures of that kind, made of hard links.
folder() {
    local dir=$work/$1-$2 i
    mkdir "$dir"
    if [ "$1" = links ]; then
        for ((i = 0; i < $2; i++)); do
            ln "$work/few/photo000$((i % 4 + 1)).jpg" "$dir/pic$(printf '%05d' "$i").jpg"
        done
    else
        i=0
        for file in "$work"/many/*/*.jpg; do
            ((i < $2)) || break
            ln "$file" "$dir/pic$(printf '%05d' "$i").jpg"
            i=$((i + 1))
        done
    fi
}

# peak ALBUM ARGS...: the peak resident memory of one run, in KB.
peak() {
    /usr/bin/time -f %M -o "$work/time.txt" "$@" >/dev/null
    cat "$work/time.txt"
}

# firstPeak ALBUM FOLDER: the median of RUNS first runs' peaks (the workers' own peaks vary
# from run to run by a few MB, as their pictures meet), in KB.
firstPeak() {
    local r
    for ((r = 0; r < runs; r++)); do
        rm -rf "$2/web"
        peak "$1" --web-copies "$2"
    done | sort -n | awk '{ peak[NR] = $1 } END { print peak[int((NR + 1) / 2)] }'
}

declare -A kb
for kind in links distinct; do
    for n in "${sizes[@]}"; do
        folder "$kind" "$n"
        dir=$work/$kind-$n
        cat "$dir"/*.jpg >/dev/null
        for i in "${!albums[@]}"; do
            kb[$kind,$n,$i,first]=$(firstPeak "${albums[$i]}" "$dir")
            kb[$kind,$n,$i,rerun]=$(peak "${albums[$i]}" --web-copies "$dir")
            kb[$kind,$n,$i,off]=$(peak "${albums[$i]}" --no-web-copies "$dir")
        done
        rm -rf "$dir"
    done
done

echo
printf '%-28s' "peak resident memory, MB"
for n in "${sizes[@]}"; do printf '%10s' "$n"; done
printf '   KB a picture between sizes, and from the first to the last\n'
for kind in links distinct; do
    for i in "${!albums[@]}"; do
        for run in first rerun off; do
            printf '%-28s' "$kind, ${labels[$i]}, $run"
            for n in "${sizes[@]}"; do
                awk -v k="${kb[$kind,$n,$i,$run]}" 'BEGIN { printf "%10.1f", k / 1024 }'
            done
            printf '  '
            for ((s = 1; s < ${#sizes[@]}; s++)); do
                a=${sizes[$((s - 1))]} b=${sizes[$s]}
                awk -v ka="${kb[$kind,$a,$i,$run]}" -v kb="${kb[$kind,$b,$i,$run]}" -v a="$a" -v b="$b" \
                    'BEGIN { printf " %6.2f", (kb - ka) / (b - a) }'
            done
            a=${sizes[0]} b=${sizes[$((${#sizes[@]} - 1))]}
            awk -v ka="${kb[$kind,$a,$i,$run]}" -v kb="${kb[$kind,$b,$i,$run]}" -v a="$a" -v b="$b" \
                'BEGIN { if (b != a) printf "   %6.2f", (kb - ka) / (b - a) }'
            echo
        done
    done
done
