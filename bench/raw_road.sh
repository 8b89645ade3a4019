#!/usr/bin/env bash
# The rendered raw road as a user runs it: 24-megapixel DNGs of a real photo
# (the shared test photo scaled to 6000 x 4000), one Bayer and one X-Trans,
# written by the tests' writer (through bench_rendered_road), developed by the
# built `vusk` into a JPEG, against LibRaw's `dcraw_emu -T` on the same file;
# both pairs run a second time on two cores (`taskset`). The commands
# alternate, five runs each, under GNU time; the table gives the median wall,
# user and system time, peak resident memory and minor page faults of each, and
# each pair's ratio vusk / dcraw_emu.
#
#   bench/raw_road.sh [build dir]      (default: build/release)
#
# RUNS changes the number of runs. BEFORE=path/to/another/vusk adds that
# program's runs of the same four (rows "before ..."), in the same turns.
# Without the test photos (../shared/testdata,
# or $VUSK_TESTDATA) the DNGs hold the writer's ramp instead.
# Needs libraw-bin, ImageMagick and time (scripts/install-deps
# installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
vusk=$build/tools/vusk
writer=$build/bench/bench_rendered_road
testdata=${VUSK_TESTDATA:-$root/../shared/testdata}
photo=$testdata/photos/oiio_tahoe-gps.jpg
runs=${RUNS:-5}
before=${BEFORE:-}

for program in "$vusk" "$writer" ${before:+"$before"}; do
    [ -x "$program" ] || { echo "raw_road: no $program; build the release configuration first" >&2; exit 2; }
done
for tool in dcraw_emu convert taskset /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "raw_road: $tool is missing (scripts/install-deps)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bayer=$work/bayer.dng
xtrans=$work/xtrans.dng
scene="the writer's ramp"
if [ -f "$photo" ]; then
    convert "$photo" -resize '6000x4000!' -quality 95 "$work/photo.jpg"
    export VUSK_BENCH_PHOTO=$work/photo.jpg
    scene=$(basename "$photo")
else
    echo "raw_road: the test photo $photo is absent; the DNGs hold the writer's ramp"
fi
VUSK_BENCH_DNG=$bayer VUSK_BENCH_XTRANS_DNG=$xtrans "$writer" --benchmark_list_tests >/dev/null
[ -s "$bayer" ] && [ -s "$xtrans" ] || { echo "raw_road: the DNGs were not written" >&2; exit 1; }

two=$(taskset -pc $$ | awk -F': ' '{ print $2 }' | cut -d, -f1 | cut -d- -f1)
two="$two,$((two + 1))"
vuskOn() { printf '%q ' "${2:-$vusk}" --quiet --settings "$work/settings" "$1" "$work/out.jpg"; }
names=("vusk Bayer" "dcraw_emu Bayer" "vusk Bayer 2c" "dcraw_emu Bayer 2c" "vusk X-Trans" "dcraw_emu X-Trans"
    "vusk X-Trans 2c" "dcraw_emu X-Trans 2c")
commands=(
    "$(vuskOn "$bayer")"
    "$(printf '%q ' dcraw_emu -T "$bayer")"
    "taskset -c $two $(vuskOn "$bayer")"
    "taskset -c $two $(printf '%q ' dcraw_emu -T "$bayer")"
    "$(vuskOn "$xtrans")"
    "$(printf '%q ' dcraw_emu -T "$xtrans")"
    "taskset -c $two $(vuskOn "$xtrans")"
    "taskset -c $two $(printf '%q ' dcraw_emu -T "$xtrans")"
)

if [ -n "$before" ]; then
    names+=("before Bayer" "before Bayer 2c" "before X-Trans" "before X-Trans 2c")
    commands+=(
        "$(vuskOn "$bayer" "$before")"
        "taskset -c $two $(vuskOn "$bayer" "$before")"
        "$(vuskOn "$xtrans" "$before")"
        "taskset -c $two $(vuskOn "$xtrans" "$before")"
    )
fi

label=raw_road
source "$root/bench/timed-runs.sh"

for ((run = 1; run <= runs; ++run)); do
    for index in "${!commands[@]}"; do measure "$index"; done
done

echo "raw_road: 6000x4000 DNGs of $scene, median of $runs runs each, alternating (2c: cores $two)"
printf '%-19s %8s %8s %8s %9s %10s\n' command "wall s" "user s" "sys s" "peak MB" "faults"
declare -a row wall peak
for index in "${!commands[@]}"; do
    for column in 1 2 3 4 5; do row[column]=$(median "$work/samples.$index" "$column"); done
    printf '%-19s %8.2f %8.2f %8.2f %9.0f %10d\n' "${names[index]}" "${row[1]}" "${row[2]}" "${row[3]}" "${row[4]}" \
        "${row[5]}"
    wall[index]=${row[1]}
    peak[index]=${row[4]}
done
ratio() {
    awk -v who="$1" -v name="${names[$2]#* }" -v a="${wall[$2]}" -v b="${wall[$3]}" -v c="${peak[$2]}" \
        -v d="${peak[$3]}" 'BEGIN { printf "%s / dcraw_emu, %s: wall %.2fx, peak %.2fx\n", who, name, a / b, c / d }'
}
for index in 0 2 4 6; do ratio vusk "$index" $((index + 1)); done
if [ -n "$before" ]; then
    for k in 0 1 2 3; do ratio before $((8 + k)) $((2 * k + 1)); done
fi
