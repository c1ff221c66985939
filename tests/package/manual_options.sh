#!/usr/bin/env bash
# The manual page and --help name the same options: every option that --help prints is
# described in the page's OPTIONS section, and every option the page mentions anywhere is one
# that --help prints.
#
#   manual_options.sh PROGRAM PAGE.1
set -euo pipefail
program=$1 page=$2

options() { grep -oE -- '--[a-z0-9][a-z0-9-]*' | sort -u; }

# The page as a reader sees it, on lines long enough that nothing is broken or hyphenated.
rendered=$(groff -man -Tutf8 -P-cbou -rLL=1000n -rHY=0 "$page")
help=$("$program" --help | options)
inPage=$(options <<<"$rendered")
inOptions=$(sed -n '/^OPTIONS$/,/^[A-Z][A-Z ]*$/p' <<<"$rendered" | sed '1d;$d' | options)

status=0
if [ -z "$help" ]; then
    echo "$program --help prints no option"
    status=1
fi
missing=$(comm -23 <(echo "$help") <(echo "$inOptions"))
if [ -n "$missing" ]; then
    echo "options that --help prints but the OPTIONS section of $page does not describe:"
    echo "$missing"
    status=1
fi
extra=$(comm -13 <(echo "$help") <(echo "$inPage"))
if [ -n "$extra" ]; then
    echo "options that $page names but --help does not print:"
    echo "$extra"
    status=1
fi
exit $status
