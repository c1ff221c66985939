#!/usr/bin/env bash
# Installs the peer album generator the web copies benchmark runs beside pictavo-album:
# llgal, from Debian. Needs root (or sudo); does nothing when llgal is there.
set -euo pipefail
command -v llgal >/dev/null && exit 0
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
if ! apt-cache policy llgal 2>/dev/null | grep -q 'Candidate: [0-9]'; then
    "${as_root[@]}" apt-get update
fi
"${as_root[@]}" apt-get install -y --no-install-recommends llgal
