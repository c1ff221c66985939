#!/usr/bin/env bash
# The web-sized copies of screenshots with transparency (PNG copies that keep it):
#
#   benchmarks/web-copies/alpha.sh [BUILD_DIR] [COUNT]
#
# COUNT screenshots of 2000 x 1500 (default 20, made by libpng; a window on a transparent
# background with a half transparent shadow), warm cache, the copies removed before each
# run: hyperfine's median (RUNS runs, default 3) on the default threads, and the bytes of an
# original beside its three copies, and of them all.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
count=${2:-20}
runs=${RUNS:-3}
album=$build/cli/pictavo-album
cmake --build "$build" --target pictavo-album web_copies_alpha >/dev/null
command -v hyperfine >/dev/null || { echo "alpha.sh: hyperfine is missing" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pictavo-alpha-copies-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "making $count screenshots with transparency..."
"$build/benchmarks/web_copies_alpha" "$work/shots" "$count"
cat "$work"/shots/*.png >/dev/null

hyperfine --runs "$runs" --style basic --export-json "$work/alpha.json" \
    --prepare "rm -rf '$work/shots/web'" \
    --command-name pictavo-album "'$album' --all-kinds --web-copies '$work/shots'"
median=$(sed -n 's/.*"median": *\([0-9.]*\).*/\1/p' "$work/alpha.json" | head -1)

bytes() { stat -c %s "$@" | awk '{ s += $1 } END { print s }'; }
first=$work/shots/shot-001.png
echo
echo "| file | bytes |"
echo "|---|---|"
echo "| original, 2000 x 1500 PNG with alpha | $(bytes "$first") |"
for copy in thumb 1x 2x; do
    echo "| $copy copy | $(bytes "$work/shots/web/shot-001.png.$copy.png") |"
done
echo "| all $count originals | $(bytes "$work"/shots/*.png) |"
echo "| all their copies | $(bytes "$work"/shots/web/*.png) |"
printf '\nmedian %.3f s for %d pictures (%.1f ms a picture)\n' "$median" "$count" "$(echo "$median * 1000 / $count" | bc -l)"
