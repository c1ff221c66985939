#!/usr/bin/env bash
# The web-sized copies of small lossy pictures with transparency, AVIF and WebP: their WebP
# copies against the PNG copies the same pixels make (what the album made of them before),
# side by side in one run:
#
#   benchmarks/web-copies/alpha-lossy.sh [BUILD_DIR] [COUNT] [WIDTH HEIGHT]
#
# COUNT screenshots of each kind (default 5, 1200 x 900; a window with a half transparent
# shadow on a transparent background, made by libheif's AV1 encoder and by libwebp, lossy),
# the album made with --all-kinds --web-copies, warm cache: hyperfine's median (RUNS runs,
# default 3) on the default threads, the copies removed before each run. Then for each
# kind, summed over its pictures: the originals' bytes, the bytes of the first view
# (thumbnail and 1x copy) and of the 2x copies, PNG and WebP, and the WebP copies' colours
# against the PNG ones (web_copies_alpha_lossy: PSNR on white, mean CIEDE2000).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
count=${2:-5}
width=${3:-1200}
height=${4:-900}
runs=${RUNS:-3}
album=$build/cli/pictavo-album
cmake --build "$build" --target pictavo-album web_copies_alpha web_copies_alpha_lossy >/dev/null
command -v hyperfine >/dev/null || { echo "alpha-lossy.sh: hyperfine is missing" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pictavo-alpha-lossy-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "making $count AVIF and $count WebP screenshots with transparency, $width x $height..."
"$build/benchmarks/web_copies_alpha" "$work/avif" "$count" "$width" "$height" avif
"$build/benchmarks/web_copies_alpha" "$work/webp" "$count" "$width" "$height" webp

for kind in avif webp; do
    hyperfine --runs "$runs" --style basic --export-json "$work/$kind.json" \
        --prepare "rm -rf '$work/$kind/web'" \
        --command-name "$kind" "'$album' --all-kinds --web-copies '$work/$kind'" >/dev/null
done

bytes() { stat -c %s "$@" | awk '{ s += $1 } END { print s }'; }
echo
echo "| $count originals | originals | first view, PNG | first view, WebP | 2x, PNG | 2x, WebP | PSNR, dB | CIEDE2000 | median run |"
echo "|---|---|---|---|---|---|---|---|---|"
for kind in avif webp; do
    # One line a copy: KIND WxH PNG_BYTES WEBP_BYTES PSNR DELTA_E ALPHA.
    for shot in "$work/$kind"/shot-*."$kind"; do
        "$build/benchmarks/web_copies_alpha_lossy" "$shot" "$work/$kind/web"
    done >"$work/$kind.copies"
    median=$(sed -n 's/.*"median": *\([0-9.]*\).*/\1/p' "$work/$kind.json" | head -1)
    awk -v kind="$kind" -v originals="$(bytes "$work/$kind"/shot-*."$kind")" -v median="$median" '
        $1 == "2x" { png2 += $3; webp2 += $4 }
        $1 != "2x" { png1 += $3; webp1 += $4 }
        { psnr += $5; de += $6; n++; if ($7 > alpha) alpha = $7 }
        END {
            printf "| %s | %d | %d (%.1f x) | %d (%.1f x) | %d | %d | %.2f | %.3f | %.3f s |\n",
                kind, originals, png1, png1 / originals, webp1, webp1 / originals, png2, webp2,
                psnr / n, de / n, median
            if (alpha > 0) printf "alpha off by up to %d\n", alpha
        }' "$work/$kind.copies"
done
echo
echo "each copy (KIND WxH PNG WEBP PSNR CIEDE2000 ALPHA), the first picture of each kind:"
for kind in avif webp; do
    "$build/benchmarks/web_copies_alpha_lossy" "$work/$kind/shot-001.$kind" "$work/$kind/web" ${QUALITIES:-}
done
