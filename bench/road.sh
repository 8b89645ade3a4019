#!/usr/bin/env bash
# The whole road as a user runs it: a 24-megapixel JPEG through the built
# `vusk`, against ImageMagick's own decode and encode (`convert`) and against
# `vips linear` on the same file. Each command runs five times, the commands
# alternating, under GNU time; the table gives the median wall time, CPU time
# (user + system) and peak resident memory of each, and their ratios to
# `convert` and to `vips`.
#
#   bench/road.sh [path/to/vusk]      (default: $VUSK, else build/release/tools/vusk)
#
# The 24-megapixel input is made from the tahoe test photo (../shared/testdata,
# or $VUSK_TESTDATA) when it is there, else from the bundled sample photo.
# Needs ImageMagick, libvips-tools and time (scripts/install-deps installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
vusk=${1:-${VUSK:-$root/build/release/tools/vusk}}
testdata=${VUSK_TESTDATA:-$root/../shared/testdata}
photo=$testdata/photos/oiio_tahoe-gps.jpg
convert=${CONVERT:-convert}
runs=5

if [ ! -f "$photo" ]; then
    echo "road: the test photo $photo is absent; the input is made from samples/astronaut.jpg"
    photo=$root/samples/astronaut.jpg
fi
if [ ! -x "$vusk" ]; then
    echo "road: no vusk at $vusk; build it (scripts/build build/release -DCMAKE_BUILD_TYPE=Release) or pass its path" >&2
    exit 2
fi
for tool in "$convert" vips /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "road: $tool is missing (scripts/install-deps)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
big=$work/big.jpg
"$convert" "$photo" -resize '6000x4000!' -quality 92 "$big"

names=("vusk exposure" "convert" "vips linear" "vusk dynamic contrast")
commands=(
    "$(printf '%q ' "$vusk" --quiet --settings "$work/settings" --effect VUSKExposureEffect:Exposure=20 "$big" "$work/out-vusk.jpg")"
    "$(printf '%q ' "$convert" "$big" -quality 92 "$work/out-convert.jpg")"
    "$(printf '%q ' vips linear "$big" "$work/out-vips.jpg" 1.4 0)"
    "$(printf '%q ' "$vusk" --quiet --settings "$work/settings" --effect VUSKDynamicContrastEffect "$big" "$work/out-dc.jpg")"
)

label=road
source "$root/bench/timed-runs.sh"

for ((run = 1; run <= runs; ++run)); do
    for index in "${!commands[@]}"; do measure "$index"; done
done

declare -a wall cpu peak
for index in "${!commands[@]}"; do
    # CPU time of a run is its user plus system time.
    awk '{ print $1, $2 + $3, $4 }' "$work/samples.$index" >"$work/runs.$index"
    wall[index]=$(median "$work/runs.$index" 1)
    cpu[index]=$(median "$work/runs.$index" 2)
    peak[index]=$(median "$work/runs.$index" 3)
done

echo "road: 6000x4000 JPEG (quality 92), median of $runs runs each, alternating; ratios: this / convert, this / vips"
printf '%-24s %8s %8s %9s   %-20s %-20s %-20s\n' command "wall s" "CPU s" "peak MB" "wall (conv, vips)" \
    "CPU (conv, vips)" "peak (conv, vips)"
for index in "${!commands[@]}"; do
    ratios() {  # value, convert's, vips'
        awk -v a="$1" -v b="$2" -v c="$3" 'BEGIN { printf "%6.2fx %6.2fx", a / b, a / c }'
    }
    printf '%-24s %8.2f %8.2f %9.0f   %-20s %-20s %-20s\n' "${names[index]}" "${wall[index]}" "${cpu[index]}" \
        "${peak[index]}" "$(ratios "${wall[index]}" "${wall[1]}" "${wall[2]}")" \
        "$(ratios "${cpu[index]}" "${cpu[1]}" "${cpu[2]}")" "$(ratios "${peak[index]}" "${peak[1]}" "${peak[2]}")"
done
