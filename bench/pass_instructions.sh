#!/usr/bin/env bash
# Instructions per pixel of the frame pass and of its interface floor, and
# their ratio, for benchmark cases of pixamo_bench, counted by callgrind.
# Instruction counts do not depend on what else the machine is doing, so
# these ratios compare builds exactly where timings cannot.
#
#   bench/pass_instructions.sh [BUILD_DIR] CASE...     (default build dir: build)
#   bench/pass_instructions.sh build 'pass/1080p/noise/mask100/type1/size8/'
#   JOBS=6 bench/pass_instructions.sh build $(cat cases.txt)
#
# A case is a benchmark name of the full matrix without its /manual_time,
# subject/frame/image/mask/type/size/ (see pixamo_bench). Each runs one
# iteration under callgrind; only the calls from the benchmark's own loop
# count (the pass that first records the floor's plan does not). 1080p cases
# take about 20 seconds each, 4K ones four times that. JOBS cases run at once
# (default 1).
set -euo pipefail

build=build
if [ $# -gt 0 ] && [ -d "$1" ]; then build=$1; shift; fi
[ $# -gt 0 ] || { echo "usage: $0 [BUILD_DIR] CASE..." >&2; exit 2; }
bench=$build/bench/pixamo_bench
[ -x "$bench" ] || { echo "no $bench: build the benchmarks first (make bench)" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is missing" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pixamo-instructions.XXXXXX")
trap 'rm -rf "$work"' EXIT

# one CASE: prints the case's line.
one() {
    local name=$1 out
    out=$(mktemp "$work/callgrind.XXXXXX")
    valgrind --tool=callgrind --callgrind-out-file="$out" \
        --toggle-collect='pixamo::processFrame*' --toggle-collect='pixamo::bench::interfaceFloor*' \
        "$bench" --pixamo_matrix=full --benchmark_filter="^${name}manual_time\$" --benchmark_min_time=0.000001 \
        >/dev/null 2>&1 || { echo "$name: the benchmark failed" >&2; return 1; }
    # The inclusive cost of each function from its caller benchmarkPass, which
    # calls the floor and the pass equally often (once to compare their calls,
    # once for the one iteration).
    callgrind_annotate --inclusive=yes --tree=caller "$out" 2>/dev/null | awk -v name="$name" '
        /< .*benchmarkPass/ { gsub(",", "", $1); fromBench = $1 }
        /\* .*pixamo::processFrame\(/ { if (fromBench) pass = fromBench }
        /\* .*pixamo::bench::interfaceFloor\(/ { if (fromBench) floor = fromBench }
        /\* / { fromBench = 0 }
        END {
            if (!pass || !floor) { print name ": no pass or floor counted" > "/dev/stderr"; exit 1 }
            pixels = (name ~ /\/4K\// ? 3840 * 2160 : 1920 * 1080) * 2
            printf "%-44s pass %6.1f  floor %6.1f instructions a pixel  x_floor %.3f\n", name, pass / pixels, floor / pixels, pass / floor
        }'
    rm -f "$out"
}
export -f one
export bench work

printf '%s\n' "$@" | xargs -P "${JOBS:-1}" -I{} bash -c 'one "$1"' _ {}
