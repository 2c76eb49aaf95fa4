#!/usr/bin/env bash
# pixamo submit slurm on a real one-node Slurm started here: a 40-frame
# sequence in chunks of 4 equals a single-machine apply byte for byte; a
# chunk with an unreadable frame fails the job with status 1 and shows in
# the reports; run again once the frame is fixed, only that frame is redone.
#
#   tests/slurm/slurm_cluster_test.sh PIXAMO
#
# Exits 77 (skipped) with the reason when Slurm or munge is not installed
# (scripts/install-deps --slurm installs them) or cannot start here.
set -euo pipefail

pixamo=$1
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "SKIPPED: $*"; exit 77; }

for program in munged slurmctld slurmd sbatch sinfo scancel setpriv oiiotool python3; do
    command -v "$program" > /dev/null ||
        skip "$program is not installed (scripts/install-deps --slurm installs Slurm and munge)"
done
[ "$(id -u)" -eq 0 ] || skip "slurmd needs root to start tasks"

# shellcheck source=tests/slurm/one_node_cluster.sh
source "$here/one_node_cluster.sh"
folder=$(mktemp -d)
chmod 755 "$folder"  # munged wants every folder above its socket open to all
finish() {
    stop_cluster
    rm -rf "$folder"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

start_cluster "$folder/cluster" || skip "the one-node cluster cannot start on this machine"

failures=0
check() {
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
mtimes() { stat -c '%n %y' "$@"; }
# The 40 frames submitted into retry/, waited for; sets status, summary and
# merge_status.
submit_retry() {
    set +e
    "$pixamo" submit slurm in/shot.####.exr -o retry/shot.####.exr --frames 1-40 --chunk-size 4 \
        --max-running 3 --wait "${options[@]}" > /dev/null
    status=$?
    summary=$("$pixamo" report merge retry/logs/shot.*.jsonl --frames 1-40)
    merge_status=$?
    set -e
}

work=$folder/shot
mkdir -p "$work/in" "$work/single" "$work/farm" "$work/retry"
cd "$work"
for frame in $(seq 1 40); do
    oiiotool --pattern noise:type=uniform:seed="$frame" 64x48 4 \
        --pattern checker:width=8:height=8:color1=1:color2=0 64x48 1 --chappend \
        --chnames R,G,B,A,mask -d half -o "in/shot.$(printf %04d "$frame").exr"
done
options=(--size 4 --type area)

"$pixamo" apply in/shot.####.exr -o single/shot.####.exr --frames 1-40 "${options[@]}" --progress none

# 1. The whole sequence on the cluster, three tasks at a time.
set +e
job=$("$pixamo" submit slurm in/shot.####.exr -o farm/shot.####.exr --frames 1-40 --chunk-size 4 \
    --max-running 3 --wait "${options[@]}")
status=$?
set -e
check "the farm run exits 0" test "$status" -eq 0
check "it prints the job ID" grep -qx '[0-9][0-9]*' <<< "$job"
check "the script is an array of 10 tasks, 3 at a time" grep -qx '#SBATCH --array=0-9%3' farm/logs/shot.sbatch
check "each task logs beside the outputs" test -s "farm/logs/shot_${job}_9.log"
same=0
for frame in $(seq -f %04g 1 40); do
    cmp -s "single/shot.$frame.exr" "farm/shot.$frame.exr" && same=$((same + 1))
done
check "all 40 outputs equal the single-machine run byte for byte ($same equal)" test "$same" -eq 40
check "one report per task" test "$(ls farm/logs/shot.*.jsonl | wc -l)" -eq 10
summary=$("$pixamo" report merge farm/logs/shot.*.jsonl --frames 1-40)
check "the merged reports count 40 frames done" grep -qx 'done: 40 frames' <<< "$summary"

# 2. Frame 14, in chunk 3 (frames 13-16), cannot be read.
cp in/shot.0014.exr "$folder/good.exr"
head -c 200 "$folder/good.exr" > in/shot.0014.exr
submit_retry
check "the job with a failed chunk exits 1" test "$status" -eq 1
check "report merge exits 1" test "$merge_status" -eq 1
check "the summary counts 39 done" grep -qx 'done: 39 frames' <<< "$summary"
check "the summary names frame 14 and its file" grep -q '^  frame 14: in/shot.0014.exr: ' <<< "$summary"
check "the summary has no missing frame" grep -qx 'missing: 0 frames' <<< "$summary"
check "chunk 3's report has frame 14 failed" \
    grep -q '"frame":14,.*"status":"failed"' retry/logs/shot.3.jsonl
check "frame 14 has no output" test ! -e retry/shot.0014.exr
before=$(mtimes retry/shot.*.exr)
lines_before=$(cat retry/logs/shot.*.jsonl | wc -l)
sleep 1.1  # a frame written again would show a later time, even on coarse clocks

# 3. Fixed, and the whole submission run again: only frame 14 is redone.
cp "$folder/good.exr" in/shot.0014.exr
submit_retry
check "the retry exits 0" test "$status" -eq 0
check "report merge now exits 0" test "$merge_status" -eq 0
check "the summary counts 40 done" grep -qx 'done: 40 frames' <<< "$summary"
check "frame 14 equals the single-machine run" cmp -s single/shot.0014.exr retry/shot.0014.exr
after=$(mtimes retry/shot.*.exr | grep -v 'shot.0014.exr')
check "the other 39 outputs were left alone (same modification times)" test "$before" = "$after"
check "the retry reported one frame more" test "$(cat retry/logs/shot.*.jsonl | wc -l)" -eq $((lines_before + 1))

echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
