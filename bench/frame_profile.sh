#!/usr/bin/env bash
# Where one frame's work goes in `pixamo apply`, beside the codec floor:
# instructions per frame of each stage, counted by callgrind. Instruction
# counts are exact and the same however loaded the machine is, so two builds
# compare to the instruction; they are not times (a pass over memory costs
# more than its instructions say, a compression loop less).
#
#   bench/frame_profile.sh [BUILD_DIR]      (default: build)
#   SIZE=3840x2160 FORMAT=float COMPRESSION=piz FRAMES=2 bench/frame_profile.sh
#                                           other frames, as bench/sequence_fps.sh
#                                           makes them (default 1920x1080 half zip,
#                                           4 frames)
#   THREADS=15 FRAMES=15 bench/frame_profile.sh
#                                           the command with 15 workers, one frame
#                                           each: with a worker a core, as on a
#                                           farm node, the colour rows are made as
#                                           the pass reads them and the output only
#                                           where it changes (default 1 worker)
#   KEEP=DIR bench/frame_profile.sh         keep both callgrind profiles in DIR
#                                           (callgrind_annotate --inclusive=yes
#                                           --tree=caller DIR/apply.callgrind)
#
# The frames are bench/sequence_fps.sh's (the demo's render scaled, with its
# "mask" channel), one file linked as every frame. Profiled:
#   pixamo apply --threads $THREADS --type average --progress none, default
#           settings otherwise (the mask channel marks the face, size 8);
#   build/bench/pixamo_codec_floor over the same files.
# Both run under valgrind --tool=callgrind; the parts below are read from
# callgrind_annotate --inclusive=yes --tree=caller, each from the inclusive
# count of a function (all threads together) or the cost of the calls one
# function makes to another:
#   decode        pixamo::frames::readImage (the floor: its readFrame), on
#                 the reader's thread, plus the OpenEXR tasks that decode
#                 line buffers on OpenEXR's threads: the callers of
#                 Imf::copyIntoFrameBuffer.
#   encode        pixamo::frames::writeImage (the floor: writeFrame) plus the
#                 tasks that encode: the callers of Imf::copyFromFrameBuffer.
#   conversion    ImagePart::pixelValues and ImagePart::channelValues, the
#                 file's samples to the planes' floats (the latter less its
#                 calls from ImagePart::channel, the mask's); plus
#                 ImagePart::setChangedValues, the changed values back into
#                 the file's types; and for four half channels side by side
#                 (an EXR's RGBA), halfPixelsToFloats and
#                 storeChangedHalfPixels (which compares as it converts).
#   access        the frame access's own set-up and the store's comparison:
#                 passPlanes and storeFrame with their rows (the bands run on
#                 OpenImageIO's threads as well, counted once: each function
#                 less its calls into OIIO::parallel_for_chunked and to its
#                 own rows, plus the rows wherever they ran), less the
#                 conversion above. Buffer 0, made from the marks as the
#                 planes are, is in here, and so are the colour rows made as
#                 the pass comes to them (FrameAccess::makeInputRow).
#   host calls    FrameAccess's readLineOp and its write operations (the
#                 ...ToUnset ones with a worker a core): the plug-in's calls
#                 of the access record, each one, less the rows they make.
#   pass, rest    FilterHandle::process less the host calls: the plug-in's
#                 own work.
#   mask          pixamo::jobs::frameMask: the mask channel to float, the
#                 recipe's marks.
#   start-up      everything on the main thread outside runJobs (the
#                 dynamic loader, static constructors, the plug-in's loading,
#                 the command line, the run's plan, and exit); once a run,
#                 shown spread over the frames profiled.
#   the rest      the total less all of the above: the pipeline, queues and
#                 threads, the frame's colour layers, and the thread pools'
#                 waiting.
# A part below zero, or a rest below zero, would mean a count taken twice:
# the script says so.
set -euo pipefail

build=${1:-build}
pixamo=$build/cli/pixamo
floor=$build/bench/pixamo_codec_floor
# shellcheck source=bench/bench_frames.sh
source "$(dirname "$0")/bench_frames.sh"
bench_frame_settings 4
threads=${THREADS:-1}
[[ $threads =~ ^[1-9][0-9]*$ ]] || { echo "THREADS must be a positive whole number, not '$threads'" >&2; exit 2; }
[ -x "$pixamo" ] || { echo "no $pixamo: build first (make build)" >&2; exit 2; }
[ -x "$floor" ] || { echo "no $floor: build the benchmarks first (make bench)" >&2; exit 2; }
for tool in valgrind callgrind_annotate; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pixamo-profile.XXXXXX")
trap 'rm -rf "$work"' EXIT

make_bench_frames "$pixamo" "$work"
mkdir "$work/out" "$work/floor"
names=()
for ((f = 1; f <= frames; f++)); do names+=("$(printf "$work/in/shot.%04d.exr" "$f")"); done

callgrind() {  # OUTPUT COMMAND...
    local out=$1
    shift
    valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>"$out.log" ||
        { cat "$out.log" >&2; exit 1; }
}
callgrind "$work/apply.callgrind" "$pixamo" apply "$work/in/shot.####.exr" -o "$work/out/shot.####.exr" \
    --threads "$threads" --type average --progress none
callgrind "$work/floor.callgrind" "$floor" "$work/floor" "${names[@]}"

# parts PROFILE KIND: "part instructions" lines for the kind of program,
# apply or floor, the total first.
parts() {
    callgrind_annotate --inclusive=yes --tree=caller --threshold=100 "$1" 2>/dev/null |
        awk -v kind="$2" '
        # A line of the tree: COUNT (PERCENT)  MARK  FILE:FUNCTION [(Nx)] [[OBJECT]]
        # with MARK "<" for a caller (COUNT: its calls of the function below)
        # and "*" for the function (COUNT: inclusive). A function inlined from
        # several files has a line for each; the fullest holds the others.
        function parse(line,    count, rest, at) {
            count = line; sub(/^ */, "", count); sub(/ .*/, "", count); gsub(/,/, "", count)
            rest = line; sub(/^[^)]*\)  [<*>] +/, "", rest)
            at = index(rest, ":"); rest = substr(rest, at + 1)
            object = ""
            if (match(rest, / \[[^]]*\]$/)) { object = substr(rest, RSTART + 2, RLENGTH - 3); rest = substr(rest, 1, RSTART - 1) }
            sub(/ \([0-9,]+x\)$/, "", rest)
            # Unnamed code is named by its address in its object.
            if (rest ~ /^0x[0-9a-f]+$/) { n = split(object, path, "/"); rest = rest "@" path[n] }
            name = rest
            return count + 0
        }
        /^ *[0-9,]+ \([ 0-9.]+%\)  < / { cost = parse($0); callers[++ncallers] = name; calls[ncallers] = cost; next }
        /^ *[0-9,]+ \([ 0-9.]+%\)  \* / {
            cost = parse($0)
            if (cost > inclusive[name]) inclusive[name] = cost
            for (i = 1; i <= ncallers; ++i) called[name SUBSEP callers[i]] += calls[i]
            ncallers = 0
            next
        }
        /PROGRAM TOTALS/ { total = $1; gsub(/,/, "", total) }
        /^ *$/ { ncallers = 0 }
        # The fullest inclusive count of the functions whose names match.
        function I(pattern,    f, best) {
            best = 0
            for (f in inclusive) if (f ~ pattern && inclusive[f] > best) best = inclusive[f]
            return best
        }
        # Every call of a function matching callee by one matching caller.
        function C(callee, caller,    key, parts, sum) {
            sum = 0
            for (key in called) {
                split(key, parts, SUBSEP)
                if (parts[1] ~ callee && parts[2] ~ caller) sum += called[key]
            }
            return sum
        }
        # The inclusive counts of the callers of a function, each once.
        function callersOf(callee,    key, parts, seen, sum) {
            sum = 0
            for (key in called) {
                split(key, parts, SUBSEP)
                if (parts[1] ~ callee && !(parts[2] in seen)) { seen[parts[2]] = 1; sum += I("^" quote(parts[2]) "$") }
            }
            return sum
        }
        function quote(text) { gsub(/[][\\^$.|?*+(){}]/, "\\\\&", text); return text }
        END {
            decodeTasks = callersOf("^Imf_[0-9_]+::copyIntoFrameBuffer\\(")
            encodeTasks = callersOf("^Imf_[0-9_]+::copyFromFrameBuffer\\(")
            threads = I("^start_thread$")
            printf "%s %.0f\n", "total", total
            if (kind == "floor") {
                reading = I("^\\(anonymous namespace\\)::readFrame\\(")
                writing = I("^\\(anonymous namespace\\)::writeFrame\\(")
                printf "%s %.0f\n", "decode", reading + decodeTasks
                printf "%s %.0f\n", "encode", writing + encodeTasks
                printf "%s %.0f\n", "startup", total - threads - reading - writing
                exit
            }
            printf "%s %.0f\n", "decode", I("^pixamo::frames::readImage\\(") + decodeTasks
            printf "%s %.0f\n", "encode", I("^pixamo::frames::writeImage\\(") + encodeTasks
            values = "^pixamo::frames::ImagePart::channelValues\\("
            conversion = I(values) - C(values, "^pixamo::frames::ImagePart::channel\\(int\\) const$") + \
                I("^pixamo::frames::ImagePart::pixelValues\\(") + \
                I("^pixamo::frames::ImagePart::setChangedValues\\(int, unsigned long, unsigned long,") + \
                I("^pixamo::frames::halfPixelsToFloats\\(") + I("^pixamo::frames::storeChangedHalfPixels\\(")
            printf "%s %.0f\n", "conversion", conversion
            bands = "^OpenImageIO_v[0-9_]+::parallel_for_chunked(_id)?\\("
            access = 0
            split("passPlanes storeFrame", stages, " ")
            for (s = 1; s <= 2; ++s) {
                stage = "^pixamo::frames::" stages[s] "\\([^)]*\\)$"
                rows = "^pixamo::frames::" stages[s] "\\(.*\\)::\\{lambda\\(int, int\\)#1\\}::operator\\(\\)"
                access += I(stage) - C(bands, stage) - C(rows, stage) + I(rows)
            }
            # Rows made as the pass comes to them are made in its host calls.
            madeRows = I("^pixamo::host::FrameAccess::makeInputRow\\(")
            printf "%s %.0f\n", "access", access + madeRows - conversion
            host = I("^pixamo::host::FrameAccess::readLineOp\\(") + I("^pixamo::host::FrameAccess::writeColour(ToUnset)?Op\\(") + \
                I("^pixamo::host::FrameAccess::writeAlpha(ToUnset)?Op\\(")
            printf "%s %.0f\n", "hostcalls", host - madeRows
            printf "%s %.0f\n", "pass", I("^pixamo::host::FilterHandle::process\\(") - host
            printf "%s %.0f\n", "mask", I("^pixamo::jobs::frameMask\\(")
            printf "%s %.0f\n", "startup", total - threads - I("^pixamo::jobs::runJobs\\(")
        }'
}

declare -A apply floorParts
while read -r part count; do apply[$part]=$count; done < <(parts "$work/apply.callgrind" apply)
while read -r part count; do floorParts[$part]=$count; done < <(parts "$work/floor.callgrind" floor)

rest() {  # NAME OF AN ARRAY: its total less its parts
    local -n of=$1
    local sum=0 part
    for part in "${!of[@]}"; do [ "$part" = total ] || sum=$((sum + of[$part])); done
    echo $((of[total] - sum))
}
apply[rest]=$(rest apply)
floorParts[rest]=$(rest floorParts)

echo "pixamo frame profile: $frames frames of $size $format $compression EXR, callgrind instructions per frame"
echo "(pixamo apply --threads $threads --type average; start-up is once a run, here spread over $frames frames)"
printf '%-62s %14s %7s %14s %7s\n' "part" "pixamo apply" "share" "codec floor" "share"
row() {  # LABEL PART
    awk -v label="$1" -v a="${apply[$2]:-}" -v at="${apply[total]}" -v f="${floorParts[$2]:-}" \
        -v ft="${floorParts[total]}" -v n="$frames" 'BEGIN {
        printf "%-62s", label
        if (a == "") printf " %14s %7s", "-", "-"; else printf " %12.1f M %6.1f%%", a / n / 1e6, 100 * a / at
        if (f == "") printf " %14s %7s", "-", "-"; else printf " %12.1f M %6.1f%%", f / n / 1e6, 100 * f / ft
        printf "\n" }'
}
row "decode (OpenImageIO and OpenEXR reading)" decode
row "encode (writing)" encode
row "half/float conversion into the planes and back" conversion
row "frame access set-up and store comparison" access
row "plug-in's pass: host calls (readLine, writeColour, writeAlpha)" hostcalls
row "plug-in's pass: the rest" pass
row "mask" mask
row "start-up and exit" startup
row "the rest" rest
row "total" total
warnBelowZero() {  # NAME OF AN ARRAY, WHOSE
    local -n of=$1
    local part
    for part in "${!of[@]}"; do
        ((of[$part] >= 0)) || echo "warning: $2 $part is below zero: a count was taken twice" >&2
    done
}
warnBelowZero apply "pixamo's"
warnBelowZero floorParts "the floor's"
if [ -n "${KEEP:-}" ]; then
    mkdir -p "$KEEP"
    cp "$work/apply.callgrind" "$work/floor.callgrind" "$KEEP/"
fi
