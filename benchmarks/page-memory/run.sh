#!/usr/bin/env bash
# Peak resident memory of pictavo-album making pages far larger than any one of their
# fragments: the page is written out as it is assembled, so memory stays near the size of
# the fragments themselves, however often the template takes them.
#
#   benchmarks/page-memory/run.sh [BUILD_DIR]
#
# BUILD_DIR: a configured build (default build/, from `cmake --preset default`). The folders
# are made under WORK_DIR (default: a folder in the system's temporary folder, outside the
# source tree) and removed at the end unless KEEP=1; the largest page takes about 4.3 GB.
#
# Cases, each run twice: once with no page yet (the page is written) and once more over the
# page it made (every byte compared, the file left as it is):
#   email   a 200 MB Email.inc behind 20 markers, over 10 pictures (page about 4.2 GB)
#   markers 100,000 TN.INC markers over 100 pictures (page about 1.6 GB)
#   thumbs  1,000 TN.INC markers over 10,000 pictures (page about 1.6 GB)
# EMAIL_MB, EMAIL_MARKERS, MANY_MARKERS, MANY_PICTURES, THUMB_MARKERS and THUMB_PICTURES
# change the sizes. Target: at most 64 MB for every run; the exit status is 1 when one is
# over.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${WORK_DIR:-${TMPDIR:-/tmp}/pictavo-page-memory}
email_mb=${EMAIL_MB:-200}
email_markers=${EMAIL_MARKERS:-20}
many_markers=${MANY_MARKERS:-100000}
many_pictures=${MANY_PICTURES:-100}
thumb_markers=${THUMB_MARKERS:-1000}
thumb_pictures=${THUMB_PICTURES:-10000}
limit_mb=64

if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "run.sh: $build is not a configured build (cmake --preset default makes build/)" >&2
    exit 2
fi
[ -x /usr/bin/time ] || { echo "run.sh: /usr/bin/time is missing: run scripts/install-deps" >&2; exit 2; }

cmake --build "$build" --target pictavo-album album_speed_folder >/dev/null
album="$build/cli/pictavo-album"
rm -rf "$work"
mkdir -p "$work"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT

# template FOLDER MARKER COUNT: album.SRC of the folder, COUNT marker lines between text lines.
template() {
    awk -v marker="$2" -v count="$3" 'BEGIN {
        printf "<HTML>\r\n<Body>\r\n"
        for (i = 1; i <= count; i++) printf "%s\r\n<P>after marker %d</P>\r\n", marker, i
        printf "</Body>\r\n</HTML>\r\n"
    }' >"$1/album.SRC"
}

failed=0
# measure CASE FOLDER: two runs, the peak of each, and the page's size.
measure() {
    local name=$1 dir=$2 run peak page
    rm -f "$dir/album.html"
    for run in written compared; do
        /usr/bin/time -v "$album" "$dir" >/dev/null 2>"$work/$name-$run.txt" || {
            cat "$work/$name-$run.txt" >&2
            exit 1
        }
        peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/$name-$run.txt")
        page=$(stat -c %s "$dir/album.html")
        if [ "$peak" -gt $((limit_mb * 1024)) ]; then
            verdict=MISSED
            failed=1
        else
            verdict=met
        fi
        awk -v name="$name" -v page="$page" -v run="$run" -v peak="$peak" -v limit="$limit_mb" -v verdict="$verdict" \
            'BEGIN { printf "%-8s page %7.1f MB, %-8s peak %7.1f MB (target at most %d MB) %s\n",
                     name, page / 1048576, run, peak / 1024, limit, verdict }'
    done
}

echo "run.sh: making the folders in $work" >&2
"$build/benchmarks/album_speed_folder" "$work/email" 10 >&2
template "$work/email" '<!--INC Email.INC -->' "$email_markers"
head -c $((email_mb * 1024 * 1024)) \
    < <(yes 'Write to us: every letter about the pictures is answered within the week.') >"$work/email/Email.inc"
measure email "$work/email"
rm -rf "$work/email"

"$build/benchmarks/album_speed_folder" "$work/markers" "$many_pictures" >&2
template "$work/markers" '<!--INC TN.INC -->' "$many_markers"
measure markers "$work/markers"
rm -rf "$work/markers"

"$build/benchmarks/album_speed_folder" "$work/thumbs" "$thumb_pictures" >&2
template "$work/thumbs" '<!--INC TN.INC -->' "$thumb_markers"
measure thumbs "$work/thumbs"
rm -rf "$work/thumbs"

exit $failed
