#!/usr/bin/env bash
# The web copies of real photographs, for one build tree or several side by side:
#
#   benchmarks/web-copies/photos.sh [LABEL=BUILD_DIR]...
#
# (default: "this tree" = the build folder of the tree this script is in). The photos come
# from Debian's desktop wallpaper packages and scikit-image's sample pictures (fetched and
# unpacked by setup.sh into PHOTO_CACHE, not installed), with variants made here from them:
# six stored turned or mirrored with the EXIF orientation saying so (jpegtran, exiftool), three
# converted into Display P3 or Adobe RGB with the profile embedded (Little CMS's jpgicc; the
# Adobe RGB profile is the one scikit-image's rocket.jpg carries, Display P3 is built by
# web_copies_compare), two grey ones from scikit-image's grey sample pictures and a
# 5120 x 512 panorama cropped from a wallpaper.
#
# 1. Quality: each copy against a reference of the same size made by ImageMagick from the
#    full decode (upright by -auto-orient; a photo with a profile other than sRGB converted
#    to sRGB through it, perceptual with black-point compensation; Lanczos -resize), beside
#    ImageMagick's own copy and vipsthumbnail's (-e srgb for a photo with a profile other than
#    sRGB) at the same size and quality 82, both with 4:2:0 chroma subsampling. Per
#    kind of photo and copy: the median PSNR, the copy furthest below ImageMagick's, and for
#    the photos with a wide-gamut profile the mean CIEDE2000.
# 2. Peak memory of a run with copies on every core, on the photos and four large
#    progressive ones (/usr/bin/time, maximum resident set size).
# 3. The first run with copies, warm cache, against llgal making thumbnails and 768 x 400
#    slides of the same photos.
#
# Environment: PHOTO_CACHE (default ~/.cache/pictavo-web-copies), MEASURE_BUILD (the build
# whose web_copies_compare is used; default this tree's), JOBS (parallel measuring jobs,
# default 6), RUNS (hyperfine runs of each album, default 3), LLGAL_RUNS (default 1),
# MEMORY_RUNS (default 3), SECTIONS (the numbers of the parts to run, default "1 2 3"),
# KEEP_WORK (when set, the working folder is kept).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/benchmarks/web-copies
cache=${PHOTO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pictavo-web-copies}
measure=${MEASURE_BUILD:-$root/build}/benchmarks/web_copies_compare
jobs=${JOBS:-6}
runs=${RUNS:-3}
llgal_runs=${LLGAL_RUNS:-1}
memory_runs=${MEMORY_RUNS:-3}
section() { [[ " ${SECTIONS:-1 2 3} " == *" $1 "* ]]; }
[ $# -ge 1 ] || set -- "this tree=$root/build"
labels=()
albums=()
for arg in "$@"; do
    [[ "$arg" == *=* ]] || { echo "photos.sh: $arg: expected LABEL=BUILD_DIR" >&2; exit 2; }
    labels+=("${arg%%=*}")
    albums+=("$(cd "${arg#*=}" && pwd)/cli/pictavo-album")
done
for file in "${albums[@]}" "$measure"; do
    [ -x "$file" ] || { echo "photos.sh: $file is missing: build the project first" >&2; exit 2; }
done
for tool in hyperfine /usr/bin/time node; do
    command -v "$tool" >/dev/null || { echo "photos.sh: $tool is missing: run scripts/install-deps" >&2; exit 2; }
done
"$here/setup.sh" "$cache"

work=$(mktemp -d "${TMPDIR:-/tmp}/pictavo-photos-XXXXXX")
[ -n "${KEEP_WORK:-}" ] && echo "working folder: $work" || trap 'rm -rf "$work"' EXIT
photos=$work/photos
mkdir "$photos" "$work/large"
src=$cache/root

# --- the photos -------------------------------------------------------------------------
echo "making the photos..."
add() { # SOURCE NAME
    [ ! -e "$photos/$2" ] || { echo "photos.sh: two photos named $2" >&2; exit 1; }
    cp "$1" "$photos/$2"
}
# Each wallpaper of several sizes once, at its largest.
largest_sizes() {
    local dir
    for dir in "$src"/usr/share/wallpapers/*/contents/images*; do
        find "$dir" -maxdepth 1 -name '*x*.jpg' -printf '%f\n' |
            awk -F'[x.]' -v dir="$dir" '{ print $1 * $2 "\t" dir "/" $0 }' | sort -n | tail -n 1 | cut -f2
    done
}
while IFS= read -r file; do
    rel=${file#"$src"/}
    case "$rel" in
        usr/share/wallpapers/*/contents/screenshot.jpg)
            theme=${rel#usr/share/wallpapers/}; add "$file" "${theme%%/*}-small.jpg" ;;
        usr/share/wallpapers/*/contents/images_dark/*)
            theme=${rel#usr/share/wallpapers/}; add "$file" "${theme%%/*}-dark.jpg" ;;
        usr/share/wallpapers/*/contents/images/*)
            theme=${rel#usr/share/wallpapers/}; add "$file" "${theme%%/*}.jpg" ;;
        */truncated.jpg) ;; # a damaged sample, not a photo
        *)
            name=$(basename "$file" .jpg); add "$file" "${name%%_by_*}.jpg" ;;
    esac
done < <({ find "$src/usr/share/backgrounds" "$src/usr/lib/python3/dist-packages/skimage/data" -name '*.jpg'
             find "$src/usr/share/wallpapers" -name screenshot.jpg
             largest_sizes; } | sort)

progressive() { # FILE: whether it is a progressive JPEG
    [ "$(exiftool -s3 -n -EncodingProcess "$1")" = 2 ]
}
orient() { # NAME ORIENTATION TRANSFORM...: stored turned, the EXIF orientation saying how
    local name=$1 value=$2
    shift 2
    local mode=()
    progressive "$photos/$name" && mode=(-progressive)
    jpegtran -copy all -trim "${mode[@]}" "$@" -outfile "$work/t.jpg" "$photos/$name"
    exiftool -q -m -n -overwrite_original "-Orientation=$value" "$work/t.jpg"
    mv "$work/t.jpg" "$photos/$name"
}
orient Kleiber.jpg 6 -rotate 270
orient Wine.jpg 6 -rotate 270
orient Storm.jpg 8 -rotate 90
orient BytheWater-small.jpg 3 -rotate 180
orient Blinds.jpg 5 -transpose
orient Wood.jpg 7 -transverse

exiftool -q -b -ICC_Profile "$photos/rocket.jpg" > "$work/adobe-rgb.icc"
"$measure" profile display-p3 "$work/display-p3.icc"
"$measure" profile srgb "$work/srgb.icc"
widen() { # NAME PROFILE NEW_NAME: converted into the profile's colours, the profile embedded
    jpgicc -t0 -b -q92 -e "-o$work/$2" "$photos/$1" "$photos/$3" 2>/dev/null
    rm "$photos/$1"
}
widen ColorfulCups.jpg display-p3.icc ColorfulCups-p3.jpg
widen Elephants.jpg display-p3.icc Elephants-p3.jpg
widen Dragonfly.jpg adobe-rgb.icc Dragonfly-adobe-rgb.jpg

skimage=$src/usr/lib/python3/dist-packages/skimage/data
convert "$skimage/camera.png" -colorspace Gray -type Grayscale -quality 92 -interlace Plane "$photos/camera.jpg"
convert "$skimage/moon.png" -colorspace Gray -type Grayscale -quality 92 "$photos/moon.jpg"
convert "$photos/Volna.jpg" -gravity center -crop 5120x512+0+0 +repage -quality 92 "$photos/panorama.jpg"

# Large progressive photos, for the memory run only.
jpegtran -copy none -progressive -outfile "$work/large/Painting-Colors-progressive.jpg" "$photos/Painting-Colors.jpg"
jpegtran -copy none -progressive -outfile "$work/large/Kleiber-progressive.jpg" "$photos/Kleiber.jpg"
jpegtran -copy none -progressive -outfile "$work/large/Honeywave-progressive.jpg" "$photos/Honeywave.jpg"
convert "$photos/Dragonfly-adobe-rgb.jpg" -strip -filter Lanczos -resize 200% -quality 92 -interlace Plane \
    "$work/large/Dragonfly-8448x6336-progressive.jpg"

# name, upright width and height, kind, EXIF orientation, progressive, grey, profile, camera
exiftool -q -T -n -FileName -ImageWidth -ImageHeight -Orientation -EncodingProcess -ColorComponents \
    -ProfileDescription -Make "$photos"/*.jpg | awk -F'\t' -v OFS='\t' '
{
    w = $2; h = $3; o = ($4 == "-" ? 1 : $4)
    if (o >= 5) { t = w; w = h; h = t }
    mp = w * h / 1e6
    if ($7 != "-" && $7 !~ /sRGB/) kind = "wide-gamut"
    else if ($6 == 1) kind = "grey"
    else if (mp >= 8) kind = ">= 8 MP"
    else if (mp >= 2) kind = "2-8 MP"
    else kind = "< 2 MP"
    print $1, w, h, kind, o, ($5 == 2 ? "progressive" : "baseline"), ($6 == 1 ? "grey" : "colour"), $7, $8
}' > "$work/photos.tsv"
node -e '
const rows = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map((l) => l.split("\t"));
const count = (f) => rows.filter(f).length;
const kinds = {};
for (const r of rows) kinds[r[3]] = (kinds[r[3]] || 0) + 1;
console.log(`${rows.length} photos (${Object.entries(kinds).map(([k, n]) => `${k}: ${n}`).join(", ")}); ` +
            `${count((r) => r[8] !== "-")} with a camera\x27s EXIF, ` +
            `${count((r) => r[4] !== "1")} with an EXIF orientation other than 1, ` +
            `${count((r) => r[5] === "progressive")} progressive, ${count((r) => r[6] === "grey")} grey, ` +
            `${count((r) => r[3] === "wide-gamut")} wide-gamut (` +
            rows.filter((r) => r[3] === "wide-gamut").map((r) => `${r[0]}: ${r[7]}`).join(", ") + ")");' \
    "$work/photos.tsv"
cat "$photos"/*.jpg "$work"/large/*.jpg >/dev/null

# --- 1. quality ---------------------------------------------------------------------------
if section 1; then
echo
echo "== 1. quality against ImageMagick's full-decode resize, beside vipsthumbnail"
: > "$work/copies.tsv"
for i in "${!albums[@]}"; do
    tree=$work/tree$i
    mkdir "$tree"
    ln "$photos"/*.jpg "$tree/"
    "${albums[$i]}" --web-copies "$tree" >/dev/null
    # photo, copy, width, height, tree, file, channels, bytes
    exiftool -q -T -n -FileName -ImageWidth -ImageHeight -ColorComponents -FileSize "$tree"/web/*.{thumb,1x,2x}.jpg | awk -F'\t' -v OFS='\t' \
        -v tree="$i" -v dir="$tree/web" '{
        name = $1; sub(/\.(thumb|1x|2x)\.jpg$/, "", name)
        copy = substr($1, length(name) + 2); sub(/\.jpg$/, "", copy)
        print name, copy, $2, $3, tree, dir "/" $1, $4, $5
    }' >> "$work/copies.tsv"
done

export work photos measure
measure_photo() { # NAME: every size its copies were made at, against the reference
    local name=$1 copy w h tree file
    local dir=$work/measure/$name
    mkdir -p "$dir"
    local kind=$(awk -F'\t' -v n="$name" '$1 == n { print $4 }' "$work/photos.tsv")
    # vipsthumbnail -e srgb changes the colours of a photo without a profile (by about 2.8 in
    # CIEDE2000 on the wallpapers), so it is asked for the conversion only where one is due.
    local colour=() export=()
    if [ "$kind" = wide-gamut ]; then
        colour=(-intent Perceptual -black-point-compensation -profile "$work/srgb.icc")
        export=(-e srgb)
    fi
    local steps=()
    while IFS=$'\t' read -r copy w h; do
        steps+=('(' +clone -resize "${w}x${h}!" -write "ppm:$dir/$copy-${w}x$h.ppm"
                -quality 82 -sampling-factor 2x2 -write "$dir/$copy-${w}x$h.im.jpg" +delete ')')
        VIPS_WARNING=0 vipsthumbnail "$photos/$name" --size "${w}x${h}!" "${export[@]}" -o "$dir/$copy-${w}x$h.vips.jpg[Q=82,strip]"
    done < <(awk -F'\t' -v OFS='\t' -v n="$name" '$1 == n { print $2, $3, $4 }' "$work/copies.tsv" | sort -u)
    MAGICK_THREAD_LIMIT=1 convert -quiet "$photos/$name" -auto-orient "${colour[@]}" -strip -filter Lanczos \
        "${steps[@]}" null:
    # photo, kind, copy, width, height, source (a tree's number, im or vips), PSNR, delta E
    while IFS=$'\t' read -r copy w h tree file _; do
        local ref=$dir/$copy-${w}x$h.ppm sources=("$tree" im vips) results k
        mapfile -t results < <("$measure" "$ref" "$file" "${ref%.ppm}.im.jpg" "${ref%.ppm}.vips.jpg")
        for k in 0 1 2; do
            printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$kind" "$copy" "$w" "$h" "${sources[$k]}" \
                "${results[$k]/ /$'\t'}"
        done
    done < <(awk -F'\t' -v OFS='\t' -v n="$name" '$1 == n { print $2, $3, $4, $5, $6 }' "$work/copies.tsv")
    rm -rf "$dir"
}
export -f measure_photo
cut -f1 "$work/copies.tsv" | sort -u | xargs -P "$jobs" -I{} bash -c 'measure_photo "$1"' _ {} > "$work/quality.tsv"

node - "$work/photos.tsv" "$work/quality.tsv" "$work/copies.tsv" "${labels[@]}" <<'EOF'
const fs = require('fs');
const [photosFile, qualityFile, copiesFile, ...labels] = process.argv.slice(2);
const table = (file) => fs.readFileSync(file, 'utf8').trim().split('\n').map((l) => l.split('\t'));
const upright = new Map(table(photosFile).map((r) => [r[0], [+r[1], +r[2]]]));
const kindOf = new Map(table(photosFile).map((r) => [r[0], r[3]]));
// key photo/copy/size -> {im, vips}; per tree: [{photo, kind, copy, w, h, psnr, de}]
const tools = new Map();
const trees = labels.map(() => []);
for (const [photo, kind, copy, w, h, source, psnr, de] of table(qualityFile)) {
    const entry = { photo, kind, copy, w: +w, h: +h, psnr: +psnr, de: +de };
    if (psnr === 'size')
        throw new Error(`${photo} ${copy}: the copy is not at the size it was measured at`);
    if (source === 'im' || source === 'vips') {
        const key = `${photo}/${copy}/${w}x${h}`;
        tools.set(key, { ...(tools.get(key) || {}), [source]: entry });
    } else {
        trees[+source].push(entry);
    }
}
const median = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const tool = (e, name) => tools.get(`${e.photo}/${e.copy}/${e.w}x${e.h}`)[name];
const kinds = ['>= 8 MP', '2-8 MP', '< 2 MP', 'grey', 'wide-gamut'];
const copies = ['thumb', '1x', '2x'];
const print = (rows) => console.log([rows[0], rows[0].map(() => '---'), ...rows.slice(1)]
    .map((r) => `| ${r.join(' | ')} |`).join('\n'));
const medians = [['kind', 'copy', 'copies', ...labels, 'ImageMagick', 'vipsthumbnail']];
const worst = [['kind', 'copy', ...labels]];
for (const kind of kinds) {
    for (const copy of copies) {
        const sets = trees.map((t) => t.filter((e) => e.kind === kind && e.copy === copy));
        if (!sets[0].length)
            continue;
        medians.push([kind, copy, sets.map((s) => s.length).join(' / '),
                      ...sets.map((s) => (s.length ? median(s.map((e) => e.psnr)).toFixed(2) : '-')),
                      median(sets[0].map((e) => tool(e, 'im').psnr)).toFixed(2),
                      median(sets[0].map((e) => tool(e, 'vips').psnr)).toFixed(2)]);
        worst.push([kind, copy, ...sets.map((s) => {
            const w = s.reduce((w, e) => {
                const gap = e.psnr - tool(e, 'im').psnr;
                return !w || gap < w.gap ? { e, gap } : w;
            }, null);
            return w ? `${w.gap.toFixed(2)} dB: ${w.e.photo} ${w.e.w} x ${w.e.h}, ` +
                       `${w.e.psnr.toFixed(2)} against ${tool(w.e, 'im').psnr.toFixed(2)}` : '-';
        })]);
    }
}
console.log('Median PSNR (dB) of the copies against the reference:');
print(medians);
console.log('\nThe copy furthest below ImageMagick\'s:');
print(worst);
console.log('\nMean CIEDE2000 of the wide-gamut photos\' copies against the reference:');
const deRows = [['copy', ...labels, 'ImageMagick', 'vipsthumbnail']];
for (const copy of copies) {
    const sets = trees.map((t) => t.filter((e) => e.kind === 'wide-gamut' && e.copy === copy));
    if (!sets[0].length)
        continue;
    deRows.push([copy, ...sets.map((s) => (s.length ? mean(s.map((e) => e.de)).toFixed(2) : '-')),
                 mean(sets[0].map((e) => tool(e, 'im').de)).toFixed(2),
                 mean(sets[0].map((e) => tool(e, 'vips').de)).toFixed(2)]);
}
print(deRows);
console.log();
labels.forEach((l, i) => {
    const t = trees[i];
    const files = table(copiesFile).filter((r) => +r[4] === i);
    const grey = files.filter((r) => kindOf.get(r[0]) === 'grey');
    const bytes = (rs) => rs.reduce((sum, r) => sum + +r[7], 0);
    const below = t.filter((e) => e.psnr < tool(e, 'im').psnr - 0.3);
    const worstWide = t.filter((e) => e.kind === 'wide-gamut');
    // A copy keeps the picture's shape when one side, rounded from the exact ratio, gives the other.
    const stretched = t.filter((e) => {
        const [w, h] = upright.get(e.photo);
        return Math.abs(e.h - e.w * h / w) > 0.5 && Math.abs(e.w - e.h * w / h) > 0.5;
    });
    console.log(`${l}: ${t.length} copies of ${new Set(t.map((e) => e.photo)).size} photos, ` +
                `${(bytes(files) / 1e6).toFixed(2)} MB (the grey photos\' ${grey.length}: ` +
                `${(bytes(grey) / 1e3).toFixed(1)} KB, ${grey.filter((r) => r[6] === '1').length} of one channel); ` +
                `${below.length} more than 0.3 dB below ImageMagick's` +
                (below.length ? ` (${below.map((e) => `${e.photo} ${e.copy}`).slice(0, 12).join(', ')}` +
                                `${below.length > 12 ? ', ...' : ''})` : '') +
                `; ${stretched.length} off the picture's shape by more than the rounding` +
                (stretched.length ? ` (${stretched.map((e) => `${e.photo} ${e.copy} ${e.w} x ${e.h}`).join(', ')})` : '') +
                (worstWide.length ? `; the highest mean CIEDE2000 of a wide-gamut copy ${Math.max(...worstWide.map((e) => e.de)).toFixed(2)}` : ''));
});
EOF

fi

# --- 2. peak memory -------------------------------------------------------------------------
if section 2; then
echo
echo "== 2. peak memory on every core ($(nproc) threads): the photos and four large progressive ones"
ls -l "$work"/large/*.jpg | awk '{ printf "  %s, %.1f MB\n", $NF, $5 / 1e6 }' | sed "s|$work/large/||"
# The peak depends on which photos the threads happen to decode at once: each tree runs
# MEMORY_RUNS times, taking turns.
for ((run = 0; run < memory_runs; run++)); do
    for i in "${!albums[@]}"; do
        tree=$work/memory$i
        mkdir "$tree"
        ln "$photos"/*.jpg "$work"/large/*.jpg "$tree/"
        /usr/bin/time -f "${labels[$i]}: %e s, peak resident memory %M KB" "${albums[$i]}" --web-copies "$tree" >/dev/null
        rm -rf "$tree"
    done
done


fi
# --- 3. first run against llgal -------------------------------------------------------------
if section 3; then
echo
echo "== 3. first run with copies of the photos, warm cache, against llgal"
commands=()
for i in "${!albums[@]}"; do
    [ -d "$work/tree$i" ] || { mkdir "$work/tree$i"; ln "$photos"/*.jpg "$work/tree$i/"; }
    commands+=(-n "${labels[$i]}" --prepare "rm -rf '$work/tree$i/web' '$work/tree$i/album.html'"
               "'${albums[$i]}' --web-copies '$work/tree$i'")
done
hyperfine --runs "$runs" --export-json "$work/first.json" "${commands[@]}"
mkdir "$work/peer"
ln "$photos"/*.jpg "$work/peer/"
hyperfine --runs "$llgal_runs" --export-json "$work/peer.json" \
    --prepare "rm -rf '$work/peer/.llgal' '$work/peer/index.html'" \
    "cd '$work/peer' && llgal --sx 768 --sy 400 >/dev/null 2>&1"
node -e '
const r = require(process.argv[1]).results;
const peer = require(process.argv[2]).results[0].median;
for (const t of r)
    console.log(`${t.command}: ${t.median.toFixed(2)} s, llgal ${peer.toFixed(2)} s: 1/${(peer / t.median).toFixed(1)} of the time`);' \
    "$work/first.json" "$work/peer.json"

fi