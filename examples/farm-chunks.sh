#!/usr/bin/env bash
# Splits a frame range into chunks and runs one `pixamo apply --chunk` per
# chunk, several at once, on one machine, as a render-farm manager would
# queue them. A chunk that is run again (after a crash, a pre-emption or a
# failed frame) redoes only the frames whose output is missing, thanks to
# --skip-existing.
#
#   examples/farm-chunks.sh INPUT OUTPUT FIRST LAST CHUNK [JOBS] [-- APPLY_OPTIONS...]
#   examples/farm-chunks.sh shot.####.exr out/shot.####.exr 1 240 10 8 -- --size 12 --type area
#
# PIXAMO names the command (default: pixamo on the PATH). Exit status: 0 when
# every chunk succeeded, 1 when any frame failed (run the script again to
# retry just those), 2 for a usage error.
set -uo pipefail

if [ $# -lt 5 ]; then
    sed -n '2,14p' "$0" >&2
    exit 2
fi
input=$1 output=$2 first=$3 last=$4 chunk=$5
shift 5
jobs=$(nproc)
if [ $# -gt 0 ] && [ "$1" != "--" ]; then jobs=$1; shift; fi
[ $# -gt 0 ] && [ "$1" = "--" ] && shift
pixamo=${PIXAMO:-pixamo}

# Chunks of at most CHUNK frames, numbered from 0; each runs one frame at a
# time, and the chunks themselves are what run in parallel.
chunks=$(((last - first + 1 + chunk - 1) / chunk))
seq 0 $((chunks - 1)) | xargs -P "$jobs" -I{} "$pixamo" apply "$input" -o "$output" \
    --frames "$first-$last" --chunk "{}/$chunks" --skip-existing --threads 1 --progress none "$@"
status=$?
# xargs answers 123 when any command exited 1-125.
case $status in
0) exit 0 ;;
123) echo "farm-chunks: some frames failed; run again to retry them" >&2; exit 1 ;;
*) exit "$status" ;;
esac
