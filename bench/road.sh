#!/usr/bin/env bash
# The whole road as a user runs it: JPEGs of 6, 24 and 60 megapixels through
# the built `vusk` (one exposure, three per-pixel effects, and dynamic
# contrast, which reads the whole picture), against ImageMagick's `convert`
# doing the same work as the one exposure (one per-pixel operation and the
# full-chroma encode the export writes from quality 90 up) and against `vips
# linear` on the same file, writing what the export writes: quality 92, full
# chroma and Huffman tables made for the picture (`[Q=92,optimize_coding]`;
# its default, quality 75 with half-size chroma and fixed tables, is less
# work). At each size every command runs five times, the commands
# alternating, under GNU time; the table gives the median wall time,
# CPU time (user + system) and peak resident memory of each, the same per
# megapixel, and their ratios to `convert` and to `vips`.
#
#   bench/road.sh [path/to/vusk]      (default: $VUSK, else build/release/tools/vusk)
#
# BEFORE=path/to/another/vusk adds that program's runs of the same stacks
# beside them (an earlier build, for before and after in one run). SIZES
# picks the sizes ("6 24 60" by default), RUNS the number of runs.
#
# The inputs are made from the tahoe test photo (../shared/testdata, or
# $VUSK_TESTDATA) when it is there, else from the bundled sample photo.
# Needs ImageMagick, libvips-tools and time (scripts/install-deps installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
vusk=${1:-${VUSK:-$root/build/release/tools/vusk}}
before=${BEFORE:-}
testdata=${VUSK_TESTDATA:-$root/../shared/testdata}
photo=$testdata/photos/oiio_tahoe-gps.jpg
convert=${CONVERT:-convert}
runs=${RUNS:-5}
sizes=${SIZES:-6 24 60}

if [ ! -f "$photo" ]; then
    echo "road: the test photo $photo is absent; the inputs are made from samples/astronaut.jpg"
    photo=$root/samples/astronaut.jpg
fi
for program in "$vusk" ${before:+"$before"}; do
    if [ ! -x "$program" ]; then
        echo "road: no vusk at $program; build it (scripts/build build/release -DCMAKE_BUILD_TYPE=Release) or pass its path" >&2
        exit 2
    fi
done
for tool in "$convert" vips /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "road: $tool is missing (scripts/install-deps)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
label=road
source "$root/bench/timed-runs.sh"

# The stacks each vusk runs: one exposure, three per-pixel effects, and
# dynamic contrast at a Boost that changes the picture (at its default 0 it
# does nothing).
stack_names=("exposure" "3 per-pixel" "dynamic contrast")
stacks=(
    "--effect VUSKExposureEffect:Exposure=20"
    "--effect VUSKExposureEffect:Exposure=20 --effect VUSKContrastEffect:Contrast=30 --effect VUSKVibranceEffect:Vibrance=40"
    "--effect VUSKDynamicContrastEffect:Boost=60"
)

for size in $sizes; do
    geometry=$(dimensions "$size")
    big=$work/in-$size.jpg
    "$convert" "$photo" -resize "${geometry}!" -quality 92 "$big"
    megapixels=$(awk -v g="$geometry" 'BEGIN { split(g, s, "x"); printf "%.3f", s[1] * s[2] / 1e6 }')

    names=("convert" "vips linear")
    commands=(
        "$(printf '%q ' "$convert" "$big" -evaluate multiply 1.2 -sampling-factor 1x1 -quality 92 "$work/out-convert.jpg")"
        "$(printf '%q ' vips linear "$big" "$work/out-vips.jpg[Q=92,optimize_coding]" 1.4 0)"
    )
    for program in "$vusk" ${before:+"$before"}; do
        who=vusk
        [ "$program" = "$before" ] && who=before
        for s in "${!stacks[@]}"; do
            names+=("$who ${stack_names[s]}")
            # shellcheck disable=SC2206
            effects=(${stacks[s]})
            commands+=("$(printf '%q ' "$program" --quiet --settings "$work/settings" "${effects[@]}" "$big" \
                "$work/out-$who-$s.jpg")")
        done
    done
    runInTurn "$runs"

    echo
    echo "road: $geometry JPEG ($megapixels MP, quality 92), median of $runs runs each, alternating;" \
        "ratios: this / convert, this / vips"
    printf '%-26s %7s %7s %8s %9s %8s   %-16s %-16s %-16s\n' command "wall s" "CPU s" "peak MB" "CPU ms/MP" "MB/MP" \
        "wall (conv, vips)" "CPU (conv, vips)" "peak (conv, vips)"
    for index in "${!commands[@]}"; do
        ratios() {  # value, convert's, vips'
            awk -v a="$1" -v b="$2" -v c="$3" 'BEGIN { printf "%5.2fx %5.2fx", a / b, a / c }'
        }
        printf '%-26s %7.2f %7.2f %8.0f %9.1f %8.2f   %-16s %-16s %-16s\n' "${names[index]}" "${wall[index]}" \
            "${cpu[index]}" "${peak[index]}" "$(awk -v c="${cpu[index]}" -v m="$megapixels" 'BEGIN { print 1000 * c / m }')" \
            "$(awk -v p="${peak[index]}" -v m="$megapixels" 'BEGIN { print p / m }')" \
            "$(ratios "${wall[index]}" "${wall[0]}" "${wall[1]}")" \
            "$(ratios "${cpu[index]}" "${cpu[0]}" "${cpu[1]}")" "$(ratios "${peak[index]}" "${peak[0]}" "${peak[1]}")"
    done
done
