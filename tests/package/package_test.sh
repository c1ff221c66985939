#!/usr/bin/env bash
# The Debian package made from the build tree, checked without installing it.
#
#   package_test.sh build BUILD_DIR OUTPUT_FOLDER     makes OUTPUT_FOLDER/pictavo-creator_*.deb
#   package_test.sh lintian OUTPUT_FOLDER             lintian reports no error
#   package_test.sh run OUTPUT_FOLDER VERSION MAKE_FOLDER
#       extracts the package into a temporary folder and runs its programs from there: the
#       version, and an album of the folder that MAKE_FOLDER makes
set -euo pipefail

package() { ls "$1"/pictavo-creator_*.deb; }

case $1 in
build)
    build=$2 out=$3
    rm -rf "$out"
    mkdir -p "$out"
    cpack --config "$build/CPackConfig.cmake" -B "$out"
    test "$(package "$out" | wc -l)" -eq 1
    ;;
lintian)
    lintian --fail-on error --info "$(package "$2")"
    ;;
run)
    deb=$(package "$2") version=$3 makeFolder=$4
    root=$(mktemp -d)
    trap 'rm -rf "$root"' EXIT
    dpkg-deb -x "$deb" "$root/fs"
    fail() { echo "$*"; exit 1; }

    for f in usr/bin/pictavo usr/bin/pictavo-album usr/share/man/man1/pictavo.1.gz \
             usr/share/man/man1/pictavo-album.1.gz usr/share/applications/pictavo.desktop \
             usr/share/bash-completion/completions/pictavo-album \
             usr/share/doc/pictavo-creator/README.md usr/share/doc/pictavo-creator/copyright \
             usr/share/doc/pictavo-creator/changelog.gz; do
        [ -f "$root/fs/$f" ] || fail "the package holds no $f"
    done
    ls "$root"/fs/usr/share/metainfo/*.metainfo.xml >/dev/null || fail "the package holds no metainfo"
    # Each icon is as large as its folder says (the PNG header's width and height).
    for size in 16 24 32 48 64 128 256; do
        icon=$root/fs/usr/share/icons/hicolor/${size}x${size}/apps/pictavo.png
        [ -f "$icon" ] || fail "the package holds no $size-pixel icon"
        read -r w h < <(od -An -tu1 -j16 -N8 "$icon" |
            awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
        [ "$w x $h" = "$size x $size" ] || fail "the $size-pixel icon is $w x $h"
    done

    # The programs find their libraries in the system alone: no run path that names a folder
    # (only ones relative to the program, $ORIGIN), nothing missing.
    for program in pictavo pictavo-album; do
        ! readelf -d "$root/fs/usr/bin/$program" | grep -E '(RPATH|RUNPATH).*(\[|:)/' ||
            fail "$program has a run path into a folder"
        ! ldd "$root/fs/usr/bin/$program" | grep 'not found' || fail "$program misses a library"
    done

    # Run from the extracted tree, with an environment that names nothing of the build.
    album=$root/fs/usr/bin/pictavo-album
    run() { (cd "$root" && env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 HOME="$root" "$@"); }
    [ "$(run "$album" --version)" = "Pictavo Creator $version" ] || fail "--version: $(run "$album" --version)"
    "$makeFolder" "$root/Photos" "$root/manifest.json"
    [ "$(run "$album" --title "Photos" --index photos.html Photos)" = "Pictavo created!" ] ||
        fail "the album run did not create the album"
    grep -q "<Title>Photos</Title>" "$root/Photos/photos.html" || fail "photos.html has not the title"
    grep -q "^WebPageTitle=Photos" "$root/Photos/PictavoDir.INI" || fail "PictavoDir.INI has not the title"
    ;;
*)
    echo "usage: package_test.sh build|lintian|run ..." >&2
    exit 2
    ;;
esac
