# What the benchmarks check before they start, sourced by their scripts: each check prints
# why the script cannot run and exits with 2.

# need_build BUILD: BUILD is a configured build of the project.
need_build() {
    if [ ! -f "$1/CMakeCache.txt" ]; then
        echo "${0##*/}: $1 is not a configured build (cmake --preset default makes build/)" >&2
        exit 2
    fi
}

# need_baseline SOURCE: the limit program's C source is there.
need_baseline() {
    if [ ! -f "$1" ]; then
        echo "${0##*/}: the baseline's source $1 is missing (set BASELINE_C)" >&2
        exit 2
    fi
}

# need_tools TOOL...: each tool is on PATH.
need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "${0##*/}: $tool is missing: run scripts/install-deps" >&2; exit 2; }
    done
}

# need_built FILE...: each program of the build is there.
need_built() {
    local file
    for file in "$@"; do
        [ -x "$file" ] || { echo "${0##*/}: $file is missing: build the project first" >&2; exit 2; }
    done
}

# set_albums BUILD: labels and albums, the pictavo-album programs to run side by side: this
# tree's, and with BEFORE_BUILD=DIR that build's first, as "before" beside "after".
set_albums() {
    labels=("this tree")
    albums=("$1/cli/pictavo-album")
    if [ -n "${BEFORE_BUILD:-}" ]; then
        labels=(before after)
        albums=("$(cd "$BEFORE_BUILD" && pwd)/cli/pictavo-album" "${albums[0]}")
    fi
}
