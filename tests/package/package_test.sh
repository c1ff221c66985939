#!/usr/bin/env bash
# The Debian packages as scripts/package makes them, checked without installing them.
#
#   package_test.sh build SOURCE_DIR WORK [-DNAME=VALUE ...]
#       runs scripts/package twice on SOURCE_DIR (with the settings given), with two build trees
#       of its own below WORK
#       at different depths, another umask, time zone and locale the second time, and fails
#       unless both runs give the same packages byte for byte; the first run's stay in
#       WORK/debs for the checks below, with WORK/source-date-epoch, the time they carry
#   package_test.sh version SOURCE_DIR WORK
#       configures the command-line program for a release of another version and revision:
#       the version record and the packages take them, the changelog gains an entry for them
#       on top of its own, and a version that the record cannot hold is refused
#   package_test.sh lintian WORK        lintian --pedantic shows no tag above information
#   package_test.sh hardening WORK      every hardening feature of Debian's build flags is in
#                                       each program, and no .comment section
#   package_test.sh contents WORK VERSION PACKAGE_VERSION README
#       each package's fields, files, dependencies and times, and its documentation as
#       Debian's tools leave it (README, the source's, for the one the packages hold)
#   package_test.sh remove WORK
#       installs both packages into an empty folder with dpkg and removes them again: nothing
#       is left but dpkg's own records, and no package in the state "config-files"
#   package_test.sh run WORK VERSION MAKE_FOLDER
#       extracts the packages into a temporary folder and runs the programs from there: the
#       version, and an album of the folder that MAKE_FOLDER makes
set -euo pipefail

fail() { echo "$*"; exit 1; }
# The package NAME in FOLDER: exactly one file NAME_*.deb.
deb()
{
    local found=("$1"/"$2"_*.deb)
    [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] || fail "not one package $2 in $1: ${found[*]}"
    echo "${found[0]}"
}

case $1 in
build)
    source=$2 work=$3
    shift 3
    mkdir -p "$work"
    # The packages carry SOURCE_DATE_EPOCH, by default the time of the last commit (outside a
    # git checkout, a fixed time).
    if [ -n "${SOURCE_DATE_EPOCH-}" ]; then
        epoch=$SOURCE_DATE_EPOCH
    elif ! epoch=$(git -C "$source" log -1 --format=%ct 2>/dev/null); then
        epoch=1700000000
        export SOURCE_DATE_EPOCH=$epoch
    fi
    echo "$epoch" >"$work/source-date-epoch"
    export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(($(nproc) < 4 ? $(nproc) : 4))}
    rm -rf "$work/debs" "$work/debs-again"
    "$source/scripts/package" --no-install --build-dir "$work/tree" "$@" "$work/debs"
    (umask 077 && TZ=Pacific/Kiritimati LC_ALL=C LANG=C \
        "$source/scripts/package" --no-install --build-dir "$work/other/place/tree" "$@" "$work/debs-again")
    status=0
    for name in pictavo-album pictavo-creator; do
        first=$(deb "$work/debs" $name) again=$(deb "$work/debs-again" $name)
        if ! cmp -s "$first" "$again"; then
            echo "two builds of one commit give different packages $name; what differs:"
            rm -rf "$work/differ"
            mkdir -p "$work/differ/1" "$work/differ/2"
            dpkg-deb -R "$first" "$work/differ/1"
            dpkg-deb -R "$again" "$work/differ/2"
            diff -r "$work/differ/1" "$work/differ/2" || true
            for f in "$first" "$again"; do ar tv "$f"; done
            status=1
        fi
    done
    exit $status
    ;;
version)
    source=$2 tree=$3/release
    mkdir -p "$3"
    configure()
    {
        rm -rf "$tree"
        cmake -S "$source" -B "$tree" -G Ninja -DPICTAVO_BUILD_APP=OFF -DPICTAVO_BUILD_TESTS=OFF \
            -DPICTAVO_BUILD_BENCHMARKS=OFF "$@" >"$tree.log" 2>&1
    }
    configure -DPICTAVO_VERSION=3.1.20.4000 -DPICTAVO_DEBIAN_REVISION=2 ||
        { cat "$tree.log"; fail "a release version is refused"; }
    grep -qE 'PICTAVO_VERSION_TEXT=[\\"]*3\.1\.20\.4000[\\"]* ' "$tree/compile_commands.json" ||
        fail "the version record is not built with the release version"
    grep -qE 'PICTAVO_VERSION_MINOR=1 .*PICTAVO_VERSION_PATCH=20 .*PICTAVO_VERSION_TWEAK=4000 ' "$tree/compile_commands.json" ||
        fail "the version record's numbers are not the release version's"
    grep -qxF 'set(CPACK_DEBIAN_PACKAGE_VERSION "3.1.20.4000")' "$tree/CPackConfig.cmake" &&
        grep -qxF 'set(CPACK_DEBIAN_PACKAGE_RELEASE "2")' "$tree/CPackConfig.cmake" ||
        fail "the packages are not made at version 3.1.20.4000-2"
    changelog=$tree/packaging/changelog.Debian
    [ "$(head -1 "$changelog")" = "pictavo-creator (3.1.20.4000-2) unstable; urgency=medium" ] ||
        fail "the changelog begins with $(head -1 "$changelog")"
    # Below the new entry, the changelog as it is written.
    diff <(sed '1,/^ -- /d' "$changelog" | sed 1d) "$source/packaging/changelog" ||
        fail "the changelog's own entries do not follow the release's"
    for bad in 3.0.0 3.0.0.012 3.0.65536.1 3.0.0.12.1; do
        ! configure -DPICTAVO_VERSION=$bad || fail "the version $bad is taken"
        grep -q "is not four numbers" "$tree.log" || { cat "$tree.log"; fail "the version $bad is refused without saying why"; }
    done
    rm -rf "$tree" "$tree.log"
    ;;
lintian)
    lintian --pedantic --display-info --fail-on warning "$(deb "$2/debs" pictavo-album)" "$(deb "$2/debs" pictavo-creator)"
    ;;
hardening)
    root=$(mktemp -d)
    trap 'rm -rf "$root"' EXIT
    for name in pictavo-album pictavo-creator; do dpkg-deb -x "$(deb "$2/debs" $name)" "$root"; done
    # hardening-check asks for control flow protection too, which Debian's flags of this
    # release leave out (their feature "branch"); every feature that they have is required.
    features=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --query-features hardening |
        awk '/^Feature: / { feature = $2 } /^Enabled: yes$/ { print feature }')
    grep -qx fortify <<<"$features" || fail "dpkg-buildflags has no hardening feature fortify: $features"
    skip=()
    grep -qx branch <<<"$features" || skip+=(--nocfprotection)
    hardening-check "${skip[@]}" "$root/usr/bin/pictavo-album" "$root/usr/bin/pictavo"
    for program in pictavo-album pictavo; do
        ! readelf -SW "$root/usr/bin/$program" | grep -F ' .comment ' || fail "$program has a .comment section"
    done
    ;;
contents)
    work=$2 version=$3 packageVersion=$4 readme=$5
    album=$(deb "$work/debs" pictavo-album) creator=$(deb "$work/debs" pictavo-creator)
    epoch=$(cat "$work/source-date-epoch")
    field() { dpkg-deb -f "$1" "$2"; }
    files() { dpkg-deb --fsys-tarfile "$1" | tar -t | sed -n 's|^\./||; /[^/]$/p' | sort; }

    for deb in "$album" "$creator"; do
        name=$(field "$deb" Package)
        [ "$(field "$deb" Version)" = "$packageVersion" ] || fail "$name has version $(field "$deb" Version)"
        [ "$(field "$deb" Source)" = pictavo-creator ] || fail "$name comes from source $(field "$deb" Source)"
        # Only the control file and the checksums: no configuration file and no maintainer
        # script, so that removing the package removes all it brought and leaves nothing to purge.
        members=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||; /^$/d' | sort | tr '\n' ' ')
        [ "$members" = "control md5sums " ] || fail "$name's control archive holds $members"
        [ "$(ar t "$deb" | tr '\n' ' ')" = "debian-binary control.tar.gz data.tar.xz " ] ||
            fail "$name's members are $(ar t "$deb" | tr '\n' ' ')"
        # Every file's time is the commit's.
        times=$(dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time | awk '{ print $4, $5 }' | sort -u)
        [ "$times" = "$(date -u -d "@$epoch" '+%F %T')" ] || fail "$name's files are dated $times"
        zcat <(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$name/changelog.Debian.gz") |
            sed -n 1p | grep -F "pictavo-creator ($packageVersion) " >/dev/null || fail "$name's changelog does not begin with its version"
        [ "$(files "$deb" | grep -c "^usr/share/doc/$name/copyright$")" -eq 1 ] || fail "$name has no copyright file"
        # Its documentation as Debian compresses it: everything but the copyright file in gzip
        # at its best, without a file name or a time (flags 0, time 0, extra flags 2).
        for doc in $(files "$deb" | grep "^usr/share/doc/" | grep -v "^usr/share/doc/$name/copyright$"); do
            [[ $doc == "usr/share/doc/$name/"*.gz ]] || fail "$name holds the documentation file $doc uncompressed or elsewhere"
            # Read whole before its header is looked at: a reader that stops early would end
            # the writer with SIGPIPE, which pipefail takes for a failure.
            dpkg-deb --fsys-tarfile "$deb" | tar -xO "./$doc" >"$work/doc-header"
            header=$(od -An -tu1 -N9 "$work/doc-header" | tr -s ' ')
            [ "$header" = " 31 139 8 0 0 0 0 0 2" ] || fail "$doc is not compressed as gzip -9n compresses: header$header"
        done
        # Both programs load libheif and libde265 themselves when they meet a HEIF picture, so
        # neither is a dependency that dpkg-shlibdeps finds: each package recommends them, and
        # ffmpeg, which makes the web copies of videos.
        [ "$(field "$deb" Recommends)" = "libheif1, libde265-0, ffmpeg" ] ||
            fail "$name recommends \"$(field "$deb" Recommends)\", not libheif1, libde265-0 and ffmpeg"
        ! field "$deb" Depends | grep -E 'libheif|libde265' || fail "$name depends on what it only loads"
        # The size that apt shows, as dpkg-gencontrol counts the unpacked tree: each file in
        # KiB rounded up, each folder (the tree's own too) 1, whatever file system holds it.
        tree=$(mktemp -d)
        dpkg-deb -x "$deb" "$tree/root"
        counted=$(find "$tree/root" -printf '%y %s\n' | awk '$1 == "f" { size += int(($2 + 1023) / 1024); next } { size += 1 } END { print size }')
        rm -rf "$tree"
        [ "$(field "$deb" Installed-Size)" = "$counted" ] ||
            fail "$name's Installed-Size is $(field "$deb" Installed-Size), its files take $counted KiB"
    done
    dpkg-deb --fsys-tarfile "$album" | tar -xO ./usr/share/doc/pictavo-album/README.md.gz | zcat | cmp -s - "$readme" ||
        fail "pictavo-album's README.md.gz is not the README"
    files "$creator" | grep -q '^usr/share/doc/pictavo-creator/README' && fail "pictavo-creator holds the README too"

    # pictavo-album needs neither Qt nor X; pictavo-creator needs this very pictavo-album.
    ! field "$album" Depends | grep -iE 'qt|libx|xcb|libgl|wayland' || fail "pictavo-album depends on a display library"
    field "$creator" Depends | grep -qF "pictavo-album (= $packageVersion)" ||
        fail "pictavo-creator does not depend on pictavo-album $packageVersion: $(field "$creator" Depends)"
    [ -n "$(comm -12 <(files "$album") <(files "$creator"))" ] && fail "files in both packages: $(comm -12 <(files "$album") <(files "$creator"))"
    files "$album" | grep -qx usr/bin/pictavo-album || fail "pictavo-album does not hold its program"
    ! files "$album" | grep -E 'usr/bin/pictavo$|applications|icons|metainfo' || fail "pictavo-album holds the windowed program's files"

    # The manual pages and the software-centre release are dated the commit's day.
    day=$(date -u -d "@$epoch" +%F)
    for page in pictavo-album:pictavo-album.1.gz pictavo-creator:pictavo.1.gz; do
        deb=$(deb "$work/debs" "${page%%:*}")
        th=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/man/man1/${page#*:}" | zcat | grep '^\.TH')
        [[ $th == *\"$day\"* ]] || fail "${page#*:} is dated otherwise than $day: $th"
    done
    metainfo=$(dpkg-deb --fsys-tarfile "$creator" | tar -xO --wildcards './usr/share/metainfo/*.metainfo.xml')
    grep -qF "<release version=\"$version\" date=\"$day\"/>" <<<"$metainfo" ||
        fail "the metainfo's release is not $version of $day: $(grep -F '<release' <<<"$metainfo")"
    ;;
remove)
    [ "$(id -u)" -eq 0 ] || { echo "dpkg installs files owned by root only as root"; exit 77; }
    root=$(mktemp -d)
    trap 'rm -rf "$root"' EXIT
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    touch "$root/var/lib/dpkg/status"
    # The libraries are the system's, not in the folder: their dependencies are left unchecked.
    dpkg=(dpkg --root="$root" --log=/dev/null --force-depends)
    "${dpkg[@]}" -i "$(deb "$2/debs" pictavo-album)" "$(deb "$2/debs" pictavo-creator)" >"$root.log" 2>&1 ||
        { cat "$root.log"; fail "dpkg could not install the packages"; }
    [ -x "$root/usr/bin/pictavo-album" ] && [ -x "$root/usr/bin/pictavo" ] || fail "dpkg installed no programs"
    "${dpkg[@]}" -r pictavo-creator pictavo-album >"$root.log" 2>&1 ||
        { cat "$root.log"; fail "dpkg could not remove the packages"; }
    rm -f "$root.log"
    left=$(cd "$root" && find . -mindepth 1 ! -path ./var ! -path ./var/lib ! -path './var/lib/dpkg*')
    [ -z "$left" ] || fail "removing the packages leaves $left"
    states=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Package} ${Status}\n' 2>/dev/null | grep -v ' not-installed$' || true)
    [ -z "$states" ] || fail "after removing, dpkg still records $states"
    ;;
run)
    work=$2 version=$3 makeFolder=$4
    root=$(mktemp -d)
    trap 'rm -rf "$root"' EXIT
    for name in pictavo-album pictavo-creator; do dpkg-deb -x "$(deb "$work/debs" $name)" "$root/fs"; done

    for f in usr/bin/pictavo usr/bin/pictavo-album usr/share/man/man1/pictavo.1.gz \
             usr/share/man/man1/pictavo-album.1.gz usr/share/applications/pictavo.desktop \
             usr/share/bash-completion/completions/pictavo-album \
             usr/share/doc/pictavo-album/README.md.gz; do
        [ -f "$root/fs/$f" ] || fail "the packages hold no $f"
    done
    ls "$root"/fs/usr/share/metainfo/*.metainfo.xml >/dev/null || fail "the packages hold no metainfo"
    # Each icon is as large as its folder says (the PNG header's width and height).
    for size in 16 24 32 48 64 128 256; do
        icon=$root/fs/usr/share/icons/hicolor/${size}x${size}/apps/pictavo.png
        [ -f "$icon" ] || fail "the packages hold no $size-pixel icon"
        read -r w h < <(od -An -tu1 -j16 -N8 "$icon" |
            awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
        [ "$w x $h" = "$size x $size" ] || fail "the $size-pixel icon is $w x $h"
    done

    # The programs find their libraries in the system alone: no run path at all (one relative
    # to the program would be searched before the system's folders at every start, and would
    # take a library put there first), nothing missing; pictavo-album no Qt.
    for program in pictavo pictavo-album; do
        ! readelf -d "$root/fs/usr/bin/$program" | grep -E 'RPATH|RUNPATH' || fail "$program has a run path"
        ! ldd "$root/fs/usr/bin/$program" | grep 'not found' || fail "$program misses a library"
    done
    ! readelf -d "$root/fs/usr/bin/pictavo-album" | grep -E 'NEEDED.*(Qt|libX|xcb|libGL)' ||
        fail "pictavo-album needs a Qt or X library"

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
    echo "usage: package_test.sh build|lintian|hardening|contents|remove|run ..." >&2
    exit 2
    ;;
esac
