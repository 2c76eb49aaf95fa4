#!/usr/bin/env bash
# Frames per second of `pixamo apply` over a 60-frame 1920 x 1080 EXR
# sequence, with one worker and with one per core, against the codec floor:
# the time to only read and write the same files. Each figure is the median
# of REPEAT rounds, each round running every case once in turn.
#
#   bench/sequence_fps.sh [BUILD_DIR]        (default: build)
#   REPEAT=5 bench/sequence_fps.sh           5 rounds (default 3)
#   SIZE=3840x2160 FORMAT=float COMPRESSION=piz FRAMES=16 TYPES=average bench/sequence_fps.sh
#                                            other frames: size, pixel type (half,
#                                            float), OpenEXR compression, count,
#                                            and the types timed (default
#                                            "average area color")
#   BASELINE=other-build bench/sequence_fps.sh  also times that build's pixamo in
#                                            every round, beside this one's: two
#                                            builds compared under the same load
#
# The input (bench/bench_frames.sh) is the demo's example render scaled to
# 1920 x 1080 (half-float R, G, B, A and a "mask" channel marking the face,
# zip-compressed, unless the variables above say otherwise), one file
# hard-linked as frames 1-60, so every frame costs the same and the disk
# holds one copy. Every run writes 60 new EXR files and starts its command once;
# the figures include that start-up (about half a second for pixamo, most of
# it loading OpenImageIO's libraries).
#
# The reference and its peers:
#   codec floor     build/bench/pixamo_codec_floor: each frame read with
#                   OpenImageIO into its own pixel types and written back
#                   with the same compression and attributes, nothing
#                   converted: the least any host using OpenImageIO could
#                   spend. pixamo's times are given against it.
#   oiiotool        the same files through oiiotool, a peer (it converts
#                   every frame to float and back).
#   --type 99       pixamo with a type that selects no statistic, so the
#                   plug-in only copies every pixel through: everything the
#                   command does except the tile statistics.
# With all cores, the codec floor and oiiotool run one process per core, each
# on its own chunk of frames, as a farm would split them; pixamo runs one
# process with one worker per core. OpenImageIO's own codec threads are left
# at their defaults throughout.
set -euo pipefail

build=${1:-build}
pixamo=$build/cli/pixamo
floor=$build/bench/pixamo_codec_floor
cores=$(nproc)
repeat=${REPEAT:-3}
read -r -a types <<<"${TYPES:-average area color}"
# shellcheck source=bench/bench_frames.sh
source "$(dirname "$0")/bench_frames.sh"
bench_frame_settings 60
[[ $repeat =~ ^[1-9][0-9]*$ ]] || { echo "REPEAT must be a positive whole number, not '$repeat'" >&2; exit 2; }
[ -x "$pixamo" ] || { echo "no $pixamo: build first (make build)" >&2; exit 2; }
[ -x "$floor" ] || { echo "no $floor: build the benchmarks first (make bench)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pixamo-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

make_bench_frames "$pixamo" "$work"

# once COMMAND...: runs the command into a fresh output folder and prints
# its wall-clock time.
once() {
    rm -rf "$work/out" && mkdir "$work/out"
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

# median FILE: the median of the times in the file, one a line.
median() {
    sort -n "$1" | awk '{ t[NR] = $1 } END { printf "%.3f", NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

report() {  # LABEL CASE [FLOOR_CASE]
    local times=$work/times/$2 floor=0
    [ -n "${3:-}" ] && floor=$(median "$work/times/$3")
    awk -v label="$1" -v t="$(median "$times")" -v low="$(sort -n "$times" | head -1)" \
        -v high="$(sort -n "$times" | tail -1)" -v floor="$floor" -v n="$frames" 'BEGIN {
        printf "%-40s %7.2f s %8.2f fps  (%.2f-%.2f s)", label, t, n / t, low, high
        if (floor > 0) printf "  %5.2fx the codec floor'"'"'s time, %5.1f %% of its rate", t / floor, 100 * floor / t
        printf "\n" }'
}

# The codec floor over frames FIRST to LAST.
codec_floor() {  # FIRST LAST
    local names=() f
    for ((f = $1; f <= $2; f++)); do names+=("$(printf "$work/in/shot.%04d.exr" "$f")"); done
    "$floor" "$work/out" "${names[@]}"
}

oiiotool_frames() {  # FIRST LAST
    oiiotool --frames "$1-$2" "$work/in/shot.%04d.exr" -o "$work/out/shot.%04d.exr"
}

# One process per core, each over a contiguous chunk of the frames.
chunks() {  # COMMAND: codec_floor or oiiotool_frames
    local chunk=$(((frames + cores - 1) / cores)) first last
    for ((first = 1; first <= frames; first += chunk)); do
        last=$((first + chunk - 1 < frames ? first + chunk - 1 : frames))
        "$1" "$first" "$last" &
    done
    wait
}

apply() {  # PIXAMO THREADS FLAGS...
    local command=$1 threads=$2
    shift 2
    "$command" apply "$work/in/shot.####.exr" -o "$work/out/shot.####.exr" --threads "$threads" \
        --progress none "$@"
}

# Every case runs once a round, in the same order, so that the floor and the
# command meet the same load on a shared machine; the figures are medians
# over the rounds, with their range.
cases=(floor1 floorN oiio1 oiioN copy1 copyN)
declare -A run=(
    [floor1]="codec_floor 1 $frames" [floorN]="chunks codec_floor"
    [oiio1]="oiiotool_frames 1 $frames" [oiioN]="chunks oiiotool_frames"
    [copy1]="apply $pixamo 1 --type 99" [copyN]="apply $pixamo $cores --type 99")
for type in "${types[@]}"; do
    cases+=("${type}1" "${type}N")
    run[${type}1]="apply $pixamo 1 --type $type"
    run[${type}N]="apply $pixamo $cores --type $type"
done
# With a baseline, each of pixamo's cases is followed by the same case with
# the baseline's pixamo.
baseline=${BASELINE:+$BASELINE/cli/pixamo}
if [ -n "$baseline" ]; then
    [ -x "$baseline" ] || { echo "no $baseline: build the baseline first" >&2; exit 2; }
    paired=()
    for c in "${cases[@]}"; do
        paired+=("$c")
        [[ ${run[$c]} == apply* ]] || continue
        paired+=("base-$c")
        run[base-$c]=${run[$c]/apply $pixamo /apply $baseline }
    done
    cases=("${paired[@]}")
fi
mkdir "$work/times"
for ((round = 0; round < repeat; round++)); do
    for c in "${cases[@]}"; do
        # shellcheck disable=SC2086  # the case's words are its command
        once ${run[$c]} >>"$work/times/$c"
    done
done

echo "pixamo sequence benchmark: $frames frames of $size $format $compression EXR, $cores cores," \
    "medians of $repeat rounds (range)"
report "codec floor, 1 process" floor1
report "codec floor, $cores processes" floorN
report "oiiotool, 1 process" oiio1 floor1
report "oiiotool, $cores processes" oiioN floorN
# The command's rows; with a case prefix (base-), the baseline's.
report_command() {  # [CASE_PREFIX]
    local prefix=${1:-} type
    report "copy-through (--type 99), 1 thread" "${prefix}copy1" floor1
    report "copy-through (--type 99), $cores threads" "${prefix}copyN" floorN
    for type in "${types[@]}"; do
        report "--type $type --size 8, 1 thread" "${prefix}${type}1" floor1
        report "--type $type --size 8, $cores threads" "${prefix}${type}N" floorN
    done
}
report_command
[ -z "$baseline" ] && exit 0
echo "baseline, $baseline:"
report_command base-
