#!/usr/bin/env bash
# The bash completion of pictavo-album, sourced in bash beside bash-completion's own
# functions: options come from the program's --help, folders (and only folders) for FOLDER,
# the formats that the program takes for --format, nothing for another option's value.
#
#   completion_test.sh COMPLETION_FILE PROGRAM
set -uo pipefail
completion=$1
program=$2

source /usr/share/bash-completion/bash_completion || exit 1
source "$completion" || exit 1
PATH=$(dirname "$program"):$PATH

# Completes the command line $1, whose last word is the one being completed (an empty word
# when the line ends with a blank), and prints the candidates sorted, one a line.
complete_line()
{
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    read -ra COMP_WORDS <<<"$COMP_LINE"
    [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _pictavo_album pictavo-album "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort
}

failures=0
expect()
{
    local line=$1 wanted=$2 got
    got=$(complete_line "$line")
    if [[ $got != "$wanted" ]]; then
        printf 'completing "%s":\n  wanted: %s\n  got:    %s\n' "$line" "${wanted//$'\n'/ }" "${got//$'\n'/ }"
        failures=$((failures + 1))
    fi
}

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir "$folder/Summer" "$folder/Spring" "$folder/-odd"
touch "$folder/Sunset.jpg"
cd "$folder" || exit 1

# Every option that --help lists at the start of a line; one that takes its value after "="
# is offered with the "=".
options=$("$program" --help | grep -oE -- '^[[:space:]]+--[a-z0-9][a-z0-9-]*=?' | tr -d ' ' | sort)
if [[ $options != *--title* || $options != *--help* ]]; then
    echo "--help lists no options: $options"
    exit 1
fi

expect "pictavo-album --" "$options"
expect "pictavo-album --h" "$(grep -- '^--h' <<<"$options")"
expect "pictavo-album --title Summer --no-h" "--no-headings"
expect "pictavo-album S" $'Spring\nSummer'
expect "pictavo-album --headings Su" "Summer"
expect "pictavo-album --title " ""
expect "pictavo-album --index S" ""
expect "pictavo-album --title=S" ""
expect "pictavo-album -- -" "-odd"

# --format offers text and json, each of which the program takes, with a space or an "=".
expect "pictavo-album --check --format " $'json\ntext'
expect "pictavo-album --check --format=j" "json"
expect "pictavo-album --check --format t" "text"
mkdir "$folder/empty"
for format in $(complete_line "pictavo-album --check --format "); do
    "$program" --check --format "$format" "$folder/empty" >/dev/null ||
        { echo "the program refuses --format $format, which the completion offers"; failures=$((failures + 1)); }
done

# --h is --headings and --help at least.
[[ $(complete_line "pictavo-album --h") == *--headings*--help* ]] ||
    { echo 'completing "--h" misses --headings or --help'; failures=$((failures + 1)); }
exit $((failures > 0))
