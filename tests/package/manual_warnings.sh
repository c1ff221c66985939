#!/usr/bin/env bash
# A manual page that groff and man format without a single warning and, at 80 columns, with
# no longer line and with its examples as written: each line of the EXAMPLE section that is
# indented beyond its text (a command) is a line of its own at 80 columns too, not filled into
# the text's lines.
#
#   manual_warnings.sh PAGE.1
set -euo pipefail
page=$1
status=0
warnings=$( { groff -ww -z -man "$page"; } 2>&1)
warnings+=$( { LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >/dev/null; } 2>&1)
if [ -n "$warnings" ]; then
    echo "$warnings"
    status=1
fi

narrow=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | col -bx)
longest=$(LC_ALL=C.UTF-8 wc -L <<<"$narrow")
if [ "$longest" -gt 80 ]; then
    echo "$page has lines of $longest columns at 80:"
    LC_ALL=C.UTF-8 awk 'length > 80' <<<"$narrow"
    status=1
fi
wide=$(groff -man -Tutf8 -P-cbou -rLL=1000n -rHY=0 "$page")
examples=$(sed -n '/^EXAMPLES\{0,1\}$/,/^[A-Z][A-Z ]*$/p' <<<"$wide" | sed '1d;$d' | grep -E '^ {11,}[^ ]' | sed 's/^ *//' || true)
if [ -z "$examples" ]; then
    echo "$page has no EXAMPLE section with a command"
    status=1
fi
while IFS= read -r line; do
    [ -z "$line" ] || sed 's/^ *//' <<<"$narrow" | grep -qxF -- "$line" ||
        { echo "at 80 columns the example line is broken: $line"; status=1; }
done <<<"$examples"
exit $status
