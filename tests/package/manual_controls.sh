#!/usr/bin/env bash
# The manual page of the windowed program describes every window's controls, and no control
# that is not there: each window (a .ui form) has a subsection of the page's WINDOWS section
# whose heading names the window's title in brackets; each of the window's buttons and check
# boxes, by its text without the "&" of its access key, is a term of that subsection; and
# every term there is the text of one of the window's controls or labels.
#
#   manual_controls.sh PAGE.1 FORM.ui...
set -euo pipefail
page=$1
shift

# The page as a reader sees it, on lines long enough that nothing is broken or hyphenated:
# subsections indented by 3, terms by 7 with their text below them indented further.
rendered=$(groff -man -Tutf8 -P-cbou -rLL=1000n -rHY=0 "$page")
terms=$(sed -n '/^WINDOWS$/,/^[A-Z][A-Z ]*$/p' <<<"$rendered" | sed '1d;$d' | awk '
    /^   [^ ]/ { heading = substr($0, 4); print "heading\t" heading; next }
    { if (term != "" && /^           +[^ ]/) print heading "\t" term; term = "" }
    /^       [^ ]/ { term = substr($0, 8) }')
if [ -z "$terms" ]; then
    echo "$page has no section WINDOWS with subsections and terms"
    exit 1
fi

# A form's texts, one a line: "title", "control" (a button or a check box) or "label" (any
# other widget), a tab, and the text as the window shows it.
texts()
{
    awk '
        function text(s) { s = $0; sub(/.*<string>/, "", s); sub(/<\/string>.*/, "", s); return s }
        /<widget class="/ { match($0, /class="[^"]*"/); kind = substr($0, RSTART + 7, RLENGTH - 8) }
        /<property name="windowTitle"><string>/ { print "title\t" text() }
        /<property name="text"><string>/ {
            print (kind ~ /^Q(PushButton|CheckBox|RadioButton)$/ ? "control" : "label") "\t" text()
        }' "$1" |
        sed -e 's/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g; s/&apos;/'"'"'/g' \
            -e 's/&amp;&amp;/\x01/g; s/&amp;//g; s/\x01/\&/g'
}

status=0
headings=$(awk -F'\t' '$1 == "heading" { print $2 }' <<<"$terms")
described=()
for form in "$@"; do
    formTexts=$(texts "$form")
    title=$(awk -F'\t' '$1 == "title" { print $2; exit }' <<<"$formTexts")
    heading=$(grep -F "($title)" <<<"$headings" || true)
    if [ -z "$title" ] || [ "$(grep -c . <<<"$heading")" -ne 1 ]; then
        echo "$(basename "$form"): no one subsection of WINDOWS names the window \"$title\" in brackets"
        status=1
        continue
    fi
    described+=("$heading")
    inPage=$(awk -F'\t' -v h="$heading" '$1 == h { print $2 }' <<<"$terms" | sort -u)
    controls=$(awk -F'\t' '$1 == "control" { print $2 }' <<<"$formTexts" | sort -u)
    all=$(awk -F'\t' '$1 != "title" { print $2 }' <<<"$formTexts" | sort -u)
    missing=$(comm -23 <(echo "$controls") <(echo "$inPage"))
    if [ -n "$missing" ]; then
        printf '%s: controls of "%s" that the page does not describe:\n%s\n' "$(basename "$form")" "$title" "$missing"
        status=1
    fi
    extra=$(comm -13 <(echo "$all") <(echo "$inPage"))
    if [ -n "$extra" ]; then
        printf 'the page describes under "%s" what the window "%s" does not show:\n%s\n' "$heading" "$title" "$extra"
        status=1
    fi
done
while read -r heading; do
    printf '%s\n' "${described[@]}" | grep -qxF "$heading" ||
        { echo "the page's subsection \"$heading\" is about no window"; status=1; }
done <<<"$headings"
exit $status
