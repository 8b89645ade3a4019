#!/usr/bin/env bash
# The fine denoise as a user runs it: a JPEG of 24 megapixels (SIZE=WxH for
# another) through the built `vusk` with the NL-Bayes pyramid denoise at the
# middle of its sliders (as bench/effect_peaks.sh sets them), beside OpenCV's
# non-local means reading and writing the same files (bench_fine_denoise),
# each on one core (taskset -c 0) and on all. Every command runs RUNS times
# (default 3), the commands alternating, under GNU time; the table gives the
# median wall time, CPU time (user + system) and peak resident memory, and
# each program's speed-up from one core to all. CORES="all" (or "1") runs only
# those; PIN=<processor> pins the one-core runs to another processor than 0.
#
#   bench/fine_denoise.sh [build dir]     (default: build/release)
#
# BEFORE=<dir holding an older vusk and its libraries> adds that program's runs
# beside them; each vusk runs with the libraries of its own folder.
# Needs ImageMagick, util-linux's taskset and time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
vusk=$build/tools/vusk
peer=$build/bench/bench_fine_denoise
before=${BEFORE:+$BEFORE/vusk}
testdata=${VUSK_TESTDATA:-$root/../shared/testdata}
photo=$testdata/photos/oiio_tahoe-gps.jpg
geometry=${SIZE:-6000x4000}
runs=${RUNS:-3}
effect=VUSKDenoiseLaplacianNLBEffect:Amount=50,Denoise=50,Boost=50

for program in "$vusk" "$peer" ${before:+"$before"}; do
    [ -x "$program" ] || { echo "fine_denoise: no $program; build the release configuration with benches" >&2; exit 2; }
done
for tool in convert taskset /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "fine_denoise: $tool is missing" >&2; exit 2; }
done
[ -f "$photo" ] || { echo "fine_denoise: the test photo $photo is absent" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
label=fine_denoise
source "$root/bench/timed-runs.sh"
input=$work/in.jpg
convert "$photo" -resize "${geometry}!" -quality 92 "$input"
mkdir -p "$work/settings"

names=() commands=()
for cores in ${CORES:-1 all}; do
    pin=""
    [ "$cores" = 1 ] && pin="taskset -c ${PIN:-0} "
    for program in "$vusk" ${before:+"$before"}; do
        who=vusk
        [ "$program" = "$before" ] && who=before
        libraries=$build
        [ "$who" = before ] && libraries=$BEFORE
        names+=("$who, $cores core(s)")
        commands+=("env LD_LIBRARY_PATH=$libraries $pin$(printf '%q ' "$program" --quiet --settings "$work/settings" --effect "$effect" "$input" \
            "$work/out-$who.jpg")")
    done
    names+=("OpenCV NL-means, $cores core(s)")
    commands+=("env VUSK_BENCH_INPUT=$input VUSK_BENCH_OUTPUT=$work/out-opencv.jpg $pin$(printf '%q' "$peer")")
done

runInTurn "$runs"

echo "fine_denoise: $geometry JPEG, median of $runs runs each, alternating"
printf '%-30s %8s %8s %8s %12s\n' command "wall s" "CPU s" "peak MB" "1 -> all"
for index in "${!commands[@]}"; do
    speedup=""
    for one in "${!commands[@]}"; do
        # The same program's run on one core, when there is one.
        if [ "${names[one]}" = "${names[index]/all core(s)/1 core(s)}" ] && [ "$one" != "$index" ]; then
            speedup=$(awk -v a="${wall[one]}" -v b="${wall[index]}" 'BEGIN { printf "%.1fx", a / b }')
        fi
    done
    printf '%-30s %8.2f %8.2f %8.0f %12s\n' "${names[index]}" "${wall[index]}" "${cpu[index]}" "${peak[index]}" \
        "$speedup"
done
