#!/usr/bin/env bash
# Frames per second of `pixamo apply` over a 60-frame 1920 x 1080 EXR
# sequence, with one worker and with one per core, against the IO floor:
# the time to only read and write the same files. Each figure is the median
# of REPEAT runs.
#
#   bench/sequence_fps.sh [BUILD_DIR]        (default: build)
#   REPEAT=5 bench/sequence_fps.sh           runs each case 5 times (default 3)
#
# The input is the demo's example render scaled to 1920 x 1080 (half-float
# R, G, B, A and a "mask" channel marking the face), one file hard-linked as
# frames 1-60, so every frame costs the same and the disk holds one copy.
# Every run writes 60 new EXR files and starts the command once; the figures
# include that start-up (about half a second, most of it loading
# OpenImageIO's libraries).
#
# Two floors are measured:
#   oiiotool        reads and writes each frame with OpenImageIO alone: the
#                   least any host using it could spend;
#   --type 99       pixamo with a type that selects no statistic, so the
#                   plug-in only copies every pixel through: everything the
#                   command does except the tile statistics.
#                   With all cores, the floor runs one oiiotool per core, each
#                   on its own chunk of frames, as a farm would split them.
# --threads sets pixamo's frame workers; OpenImageIO's own codec threads are
# left at their defaults throughout, for oiiotool too.
set -euo pipefail

build=${1:-build}
pixamo=$build/cli/pixamo
frames=60
cores=$(nproc)
repeat=${REPEAT:-3}
[[ $repeat =~ ^[1-9][0-9]*$ ]] || { echo "REPEAT must be a positive whole number, not '$repeat'" >&2; exit 2; }
[ -x "$pixamo" ] || { echo "no $pixamo: build first (make build)" >&2; exit 2; }
command -v oiiotool >/dev/null || { echo "oiiotool is missing (openimageio-tools)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pixamo-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$pixamo" demo "$work/demo" >/dev/null
oiiotool "$work/demo/render.exr" --resize 1920x1080 -d half -o "$work/frame.exr"
mkdir "$work/in"
for ((f = 1; f <= frames; f++)); do ln "$work/frame.exr" "$(printf "$work/in/shot.%04d.exr" "$f")"; done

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

# seconds COMMAND...: the median wall-clock time of REPEAT runs.
seconds() {
    local run
    for ((run = 0; run < repeat; run++)); do once "$@"; done | sort -n |
        awk '{ t[NR] = $1 } END { printf "%.3f", NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

report() {  # LABEL SECONDS [FLOOR_SECONDS]
    awk -v label="$1" -v t="$2" -v floor="${3:-0}" -v n="$frames" 'BEGIN {
        printf "%-40s %7.2f s %8.2f fps", label, t, n / t
        if (floor > 0) printf " %6.2fx the floor'"'"'s time", t / floor
        printf "\n" }'
}

# One oiiotool per core, each over a contiguous chunk of the frames.
oiiotool_chunks() {
    local chunk=$(((frames + cores - 1) / cores)) first last
    for ((first = 1; first <= frames; first += chunk)); do
        last=$((first + chunk - 1 < frames ? first + chunk - 1 : frames))
        oiiotool --frames "$first-$last" "$work/in/shot.%04d.exr" -o "$work/out/shot.%04d.exr" &
    done
    wait
}

apply() {  # THREADS FLAGS...
    local threads=$1
    shift
    "$pixamo" apply "$work/in/shot.####.exr" -o "$work/out/shot.####.exr" --threads "$threads" \
        --progress none "$@"
}

echo "pixamo sequence benchmark: $frames frames of 1920 x 1080 half EXR, $cores cores, medians of $repeat runs"
floor1=$(seconds oiiotool --frames 1-$frames "$work/in/shot.%04d.exr" -o "$work/out/shot.%04d.exr")
floorN=$(seconds oiiotool_chunks)
report "IO floor, oiiotool, 1 frame at a time" "$floor1"
report "IO floor, oiiotool, $cores processes" "$floorN"
report "copy-through (--type 99), 1 thread" "$(seconds apply 1 --type 99)" "$floor1"
report "copy-through (--type 99), $cores threads" "$(seconds apply "$cores" --type 99)" "$floorN"
for type in average area color; do
    report "--type $type --size 8, 1 thread" "$(seconds apply 1 --type $type)" "$floor1"
    report "--type $type --size 8, $cores threads" "$(seconds apply "$cores" --type $type)" "$floorN"
done
