# What the benchmarks check before they start, sourced by their scripts: each check prints
# why the script cannot run and exits with 2.

# need_build BUILD: BUILD is a configured build of the project.
need_build() {
    if [ ! -f "$1/CMakeCache.txt" ]; then
        echo "run.sh: $1 is not a configured build (cmake --preset default makes build/)" >&2
        exit 2
    fi
}

# need_baseline SOURCE: the limit program's C source is there.
need_baseline() {
    if [ ! -f "$1" ]; then
        echo "run.sh: the baseline's source $1 is missing (set BASELINE_C)" >&2
        exit 2
    fi
}

# need_tools TOOL...: each tool is on PATH.
need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing: run scripts/install-deps" >&2; exit 2; }
    done
}
