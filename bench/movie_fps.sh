#!/usr/bin/env bash
# Frames per second of `pixamo apply` on a movie: a 60-frame 1920 x 1080
# H.264 clip (yuv420p, 30 fps, AAC audio) censored into an H.264 MP4, beside
# `ffmpeg -i in.mp4 -c:v libx264 -crf 18 out.mp4`, the same encoder with the
# same settings (libx264, CRF 18, preset medium, its own threads): the IO
# floor of this case. Each figure is the median of REPEAT rounds, each round
# running every case once in turn, so that all meet the same load.
#
#   bench/movie_fps.sh [BUILD_DIR]        (default: build)
#   REPEAT=7 bench/movie_fps.sh           7 rounds (default 5)
#
# Cases:
#   ffmpeg            the reference above (its audio re-encoded to AAC, as
#                     the command line has it; pixamo copies it)
#   matte movie       pixamo apply in.mp4 -o out.mp4 --mask face-matte.mp4
#                     --type average --size 24: the README's command, the
#                     matte an H.264 movie of a moving white box
#   still mask        the same with one PNG for every frame
#   --type 99         the matte movie case with a type that selects no
#                     statistic: everything the command does but the tiles
#   start-up          `pixamo --help` beside `ffmpeg -version`: what
#                     each command costs before its first frame (pixamo's is
#                     mostly the dynamic loader binding the libraries image
#                     IO pulls in); every figure above includes it
set -euo pipefail

build=${1:-build}
pixamo=$build/cli/pixamo
frames=60
repeat=${REPEAT:-5}
[[ $repeat =~ ^[1-9][0-9]*$ ]] || { echo "REPEAT must be a positive whole number, not '$repeat'" >&2; exit 2; }
[ -x "$pixamo" ] || { echo "no $pixamo: build first (make build)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing (scripts/install-deps)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pixamo-movie-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

ff() { ffmpeg -nostdin -v error -y "$@"; }
ff -f lavfi -i "testsrc2=s=1920x1080:r=30:d=2" -f lavfi -i "sine=f=440:d=2" \
    -c:v libx264 -pix_fmt yuv420p -crf 18 -c:a aac "$work/in.mp4"
ff -f lavfi -i "color=black:s=1920x1080:r=30:d=2[bg];color=white:s=320x400[box];[bg][box]overlay=x=600+4*n:y=200:shortest=1" \
    -c:v libx264 -pix_fmt yuv420p "$work/face-matte.mp4"
ff -f lavfi -i "color=black:s=1920x1080[bg];color=white:s=320x400[box];[bg][box]overlay=x=600:y=200" \
    -frames:v 1 "$work/face.png"

once() {  # COMMAND...: its wall-clock time
    rm -f "$work/out.mp4"
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

median() {  # FILE
    sort -n "$1" | awk '{ t[NR] = $1 } END { printf "%.3f", NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

report() {  # LABEL CASE
    local times=$work/times/$2
    awk -v label="$1" -v t="$(median "$times")" -v low="$(sort -n "$times" | head -1)" \
        -v high="$(sort -n "$times" | tail -1)" -v ref="$(median "$work/times/ffmpeg")" -v n="$frames" 'BEGIN {
        printf "%-34s %6.2f s %7.2f fps  (%.2f-%.2f s)  %5.1f %% of ffmpeg'"'"'s rate\n", label, t, n / t, low, high,
               100 * ref / t }'
}

apply() {  # MASK FLAGS...
    local mask=$1
    shift
    "$pixamo" apply "$work/in.mp4" -o "$work/out.mp4" --mask "$mask" --progress none "$@"
}

cases=(ffmpeg matte still copy pixamoStart ffmpegStart)
declare -A run=(
    [pixamoStart]="$pixamo --help"
    [ffmpegStart]="ffmpeg -version"
    [ffmpeg]="ff -i $work/in.mp4 -c:v libx264 -crf 18 $work/out.mp4"
    [matte]="apply $work/face-matte.mp4 --type average --size 24"
    [still]="apply $work/face.png --type average --size 24"
    [copy]="apply $work/face-matte.mp4 --type 99")
mkdir "$work/times"
for ((round = 0; round < repeat; round++)); do
    for c in "${cases[@]}"; do
        # shellcheck disable=SC2086  # the case's words are its command
        once ${run[$c]} >>"$work/times/$c"
    done
done

echo "pixamo movie benchmark: $frames frames of 1920 x 1080 H.264 to H.264 (CRF 18), $(nproc) cores, medians of $repeat rounds (range)"
report "ffmpeg -c:v libx264 -crf 18" ffmpeg
report "pixamo, matte movie" matte
report "pixamo, still mask" still
report "pixamo, matte movie, --type 99" copy
for c in pixamoStart ffmpegStart; do
    printf '%-34s %6.2f s\n' "start-up, ${run[$c]##*/}" "$(median "$work/times/$c")"
done
