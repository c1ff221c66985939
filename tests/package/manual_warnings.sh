#!/usr/bin/env bash
# A manual page that groff and man format without a single warning.
#
#   manual_warnings.sh PAGE.1
set -euo pipefail
page=$1
warnings=$( { groff -ww -z -man "$page"; } 2>&1)
warnings+=$( { LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >/dev/null; } 2>&1)
if [ -n "$warnings" ]; then
    echo "$warnings"
    exit 1
fi
