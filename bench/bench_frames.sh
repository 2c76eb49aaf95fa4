# The frames of the command's benchmarks, sourced by bench/sequence_fps.sh
# and bench/frame_profile.sh so that both time and profile the same files:
# the demo's example render scaled, with its "mask" channel marking the
# face, one file hard-linked as every frame, so that every frame costs the
# same and the disk holds one copy.
#
#   SIZE         WIDTHxHEIGHT (default 1920x1080)
#   FORMAT       OpenEXR pixel type: half, float (default half)
#   COMPRESSION  OpenEXR compression (default zip)
#   FRAMES       the count, whose default the sourcing script gives

# bench_frame_settings DEFAULT_FRAMES: sets frames, size, format and
# compression from the variables above, or stops on one that is not valid.
bench_frame_settings() {
    frames=${FRAMES:-$1}
    size=${SIZE:-1920x1080}
    format=${FORMAT:-half}
    compression=${COMPRESSION:-zip}
    [[ $frames =~ ^[1-9][0-9]*$ ]] || { echo "FRAMES must be a positive whole number, not '$frames'" >&2; exit 2; }
    [[ $size =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || { echo "SIZE must read WIDTHxHEIGHT, not '$size'" >&2; exit 2; }
    command -v oiiotool >/dev/null || { echo "oiiotool is missing (openimageio-tools)" >&2; exit 2; }
}

# make_bench_frames PIXAMO WORK: WORK/in/shot.0001.exr onward, $frames of
# them, linked to WORK/frame.exr.
make_bench_frames() {
    local pixamo=$1 work=$2 f
    "$pixamo" demo "$work/demo" >/dev/null
    oiiotool "$work/demo/render.exr" --resize "$size" -d "$format" --compression "$compression" -o "$work/frame.exr" ||
        { echo "cannot make the $size $format $compression frame" >&2; exit 2; }
    mkdir "$work/in"
    for ((f = 1; f <= frames; f++)); do ln "$work/frame.exr" "$(printf "$work/in/shot.%04d.exr" "$f")"; done
}
