#!/usr/bin/env bash
# Dynamic contrast (Boost 60, as bench/road.sh runs it) exported by the built
# `vusk` from JPEGs of 24 and 60 megapixels, pinned to one core (`taskset -c`
# on the first core this script may use) and on every core, the two
# alternating, five runs each under GNU time. The table gives the median wall
# time, CPU time (user + system) and peak resident memory of each, the peak
# per megapixel, and the speed-up from one core to all: of the wall time, and
# of the one-core CPU time over the wall time (on a shared machine the pinned
# core also runs other work, and its wall time overstates the one-core run).
#
#   bench/dynamic_contrast_cores.sh [path/to/vusk]      (default: $VUSK, else build/release/tools/vusk)
#
# SIZES picks the sizes ("24 60" by default), RUNS the number of runs. The
# inputs are made as bench/road.sh makes them (the tahoe test photo, else the
# bundled sample photo). Needs ImageMagick and time (scripts/install-deps).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
vusk=${1:-${VUSK:-$root/build/release/tools/vusk}}
testdata=${VUSK_TESTDATA:-$root/../shared/testdata}
photo=$testdata/photos/oiio_tahoe-gps.jpg
runs=${RUNS:-5}
sizes=${SIZES:-24 60}

[ -f "$photo" ] || photo=$root/samples/astronaut.jpg
[ -x "$vusk" ] || { echo "dynamic_contrast_cores: no vusk at $vusk; build the release configuration first" >&2; exit 2; }
for tool in convert taskset /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "dynamic_contrast_cores: $tool is missing (scripts/install-deps)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
label=dynamic_contrast_cores
source "$root/bench/timed-runs.sh"
first=$(taskset -pc $$ | awk -F': ' '{ print $2 }' | cut -d, -f1 | cut -d- -f1)

for size in $sizes; do
    geometry=$(dimensions "$size")
    big=$work/in-$size.jpg
    convert "$photo" -resize "${geometry}!" -quality 92 "$big"
    megapixels=$(awk -v g="$geometry" 'BEGIN { split(g, s, "x"); printf "%.3f", s[1] * s[2] / 1e6 }')
    run=$(printf '%q ' "$vusk" --quiet --settings "$work/settings" --effect VUSKDynamicContrastEffect:Boost=60 "$big" \
        "$work/out.jpg")
    names=("1 core" "all cores")
    commands=("taskset -c $first $run" "$run")
    runInTurn "$runs"

    echo
    echo "dynamic_contrast_cores: $geometry JPEG ($megapixels MP), median of $runs runs each, alternating"
    printf '%-10s %7s %7s %8s %7s %9s %9s\n' cores "wall s" "CPU s" "peak MB" "MB/MP" "by wall" "by CPU"
    for index in "${!commands[@]}"; do
        printf '%-10s %7.2f %7.2f %8.0f %7.2f %8.2fx %8.2fx\n' "${names[index]}" "${wall[index]}" "${cpu[index]}" \
            "${peak[index]}" "$(awk -v p="${peak[index]}" -v m="$megapixels" 'BEGIN { print p / m }')" \
            "$(awk -v a="${wall[0]}" -v b="${wall[index]}" 'BEGIN { print a / b }')" \
            "$(awk -v a="${cpu[0]}" -v b="${wall[index]}" 'BEGIN { print a / b }')"
    done
done
