#!/usr/bin/env bash
# Installs what the web copies benchmarks run beside pictavo-album, from Debian: the peer
# album generator llgal; ImageMagick and vipsthumbnail, the two resizers the copies are
# judged against; Little CMS's jpgicc, libjpeg-turbo's jpegtran and cjpeg, and exiftool,
# which photos.sh uses to make its variants of the photos. Needs root (or sudo); installs
# only what is missing.
#
#   benchmarks/web-copies/setup.sh [PHOTO_CACHE]
#
# With PHOTO_CACHE, also fetches the packages whose real photographs photos.sh measures
# (desktop wallpapers and scikit-image's sample pictures) into that folder and unpacks them
# there, without installing them; a second call finds them there and fetches nothing.
set -euo pipefail

tools=(llgal imagemagick libvips-tools liblcms2-utils libjpeg-turbo-progs libimage-exiftool-perl)
photo_packages=(mate-backgrounds plasma-workspace-wallpapers lomiri-wallpapers
                lomiri-wallpapers-16.04 lomiri-wallpapers-20.04 ukui-wallpapers python3-skimage)

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
missing=()
for p in "${tools[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
updated=
update_once() {
    [ -n "$updated" ] || "${as_root[@]}" apt-get update
    updated=1
}
if ((${#missing[@]})); then
    apt-cache policy "${missing[0]}" 2>/dev/null | grep -q 'Candidate: [0-9]' || update_once
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y \
        --no-install-recommends "${missing[@]}"
fi

[ $# -ge 1 ] || exit 0
cache=$1
mkdir -p "$cache/debs" "$cache/root"
cd "$cache/debs"
for p in "${photo_packages[@]}"; do
    [ -e "$cache/root/.$p" ] && continue
    ls "${p}"_*.deb >/dev/null 2>&1 || {
        apt-cache policy "$p" 2>/dev/null | grep -q 'Candidate: [0-9]' || update_once
        apt-get download "$p"
    }
    dpkg-deb -x "$(ls "${p}"_*.deb | head -n 1)" "$cache/root"
    touch "$cache/root/.$p"
done
