#!/usr/bin/env bash
# The processor time of the PNG copies of screenshots with transparency, side by side with
# sharp (the npm package, installed into this folder from package-lock.json) making the same
# three sizes from the same pictures, alpha kept:
#
#   benchmarks/web-copies/png-cpu.sh [BUILD_DIR] [COUNT]
#
# COUNT screenshots (default 20) of WIDTH x HEIGHT (default 2560 x 1600), made by
# web_copies_alpha, warm cache. Each run times, one after the other, pictavo-album
# --all-kinds --web-copies, sharp with its default PNG settings and sharp with its smallest
# (level 9, adaptive filtering), every output removed before it; RUNS runs (default 5).
# Prints the medians of user + system time, of wall time, and the bytes of all the copies.
# With BEFORE_BUILD=DIR, that build's pictavo-album ("before") is timed in the same runs.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
count=${2:-20}
runs=${RUNS:-5}
width=${WIDTH:-2560}
height=${HEIGHT:-1600}
here=$root/benchmarks/web-copies
cmake --build "$build" --target pictavo-album web_copies_alpha >/dev/null
[ -x /usr/bin/time ] || { echo "png-cpu.sh: /usr/bin/time is missing: run scripts/install-deps" >&2; exit 2; }
if [ ! -d "$here/node_modules/sharp" ]; then
    (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi

labels=(pictavo-album)
albums=("$build/cli/pictavo-album")
if [ -n "${BEFORE_BUILD:-}" ]; then
    labels=(before after)
    albums=("$(cd "$BEFORE_BUILD" && pwd)/cli/pictavo-album" "$build/cli/pictavo-album")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pictavo-png-cpu-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "making $count screenshots of $width x $height with transparency..."
"$build/benchmarks/web_copies_alpha" "$work/shots" "$count" "$width" "$height"
cat "$work"/shots/*.png >/dev/null

# The copies' sizes, from the IHDR of the first picture's copies.
cp -al "$work/shots" "$work/probe"
"${albums[0]}" --all-kinds --web-copies "$work/probe" >/dev/null
sizes=()
for kind in thumb 1x 2x; do
    sizes+=("$(od -An -tu1 -j16 -N8 "$work/probe/web/shot-001.png.$kind.png" |
               awk '{ printf "%dx%d", (($1 * 256 + $2) * 256 + $3) * 256 + $4, (($5 * 256 + $6) * 256 + $7) * 256 + $8 }')")
done
echo "copies of ${sizes[*]}"

commands=()
prepares=()
names=()
for i in "${!albums[@]}"; do
    # Each album its own folder (hard links to the same pictures), its copies kept for their bytes.
    cp -al "$work/shots" "$work/ours$i"
    names+=("${labels[$i]}")
    prepares+=("rm -rf '$work/ours$i/web'")
    commands+=("exec '${albums[$i]}' --all-kinds --web-copies '$work/ours$i' >/dev/null")
done
for settings in default best; do
    names+=("sharp, $settings")
    prepares+=("rm -rf '$work/sharp-$settings'")
    commands+=("exec node '$here/sharp-copies.mjs' $settings '$work/shots' '$work/sharp-$settings' ${sizes[*]}")
done

# One line a run and contender: its index, user, system and wall seconds.
for ((r = 1; r <= runs; r++)); do
    for c in "${!commands[@]}"; do
        # The outputs are removed before the time starts; bash execs the program timed.
        bash -c "${prepares[$c]}"
        /usr/bin/time -f "$c %U %S %e" -o "$work/time" bash -c "${commands[$c]}"
        cat "$work/time" >>"$work/times"
    done
done

bytes() { stat -c %s "$@" | awk '{ s += $1 } END { print s }'; }
echo
echo "| $count pictures, medians of $runs runs | processor time (user + system) | wall time | bytes of the copies |"
echo "|---|---|---|---|"
for c in "${!commands[@]}"; do
    if ((c < ${#albums[@]})); then
        total=$(bytes "$work/ours$c"/web/*.png)
    else
        total=$(bytes "$work/sharp-${names[$c]#sharp, }"/*.png)
    fi
    awk -v c="$c" -v name="${names[$c]}" -v total="$total" '
        function median(a, n,   i, j, t) {
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        $1 == c { n++; cpu[n] = $2 + $3; wall[n] = $4 }
        END { printf "| %s | %.2f s | %.2f s | %d |\n", name, median(cpu, n), median(wall, n), total }' "$work/times"
done
