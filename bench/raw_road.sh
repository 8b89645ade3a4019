#!/usr/bin/env bash
# The rendered raw road as a user runs it: a 24-megapixel Bayer DNG written by
# the tests' writer (through bench_rendered_road) developed by the built `vusk`
# into a JPEG, against LibRaw's `dcraw_emu -T` on the same file. The commands
# alternate, five runs each, under GNU time; the table gives the median wall,
# user and system time, peak resident memory and minor page faults of each, and
# their ratio vusk / dcraw_emu.
#
#   bench/raw_road.sh [build dir]      (default: build/release)
#
# Needs libraw-bin and time (scripts/install-deps installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
vusk=$build/tools/vusk
writer=$build/bench/bench_rendered_road
runs=${RUNS:-5}

for program in "$vusk" "$writer"; do
    [ -x "$program" ] || { echo "raw_road: no $program; build the release configuration first" >&2; exit 2; }
done
for tool in dcraw_emu /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "raw_road: $tool is missing (scripts/install-deps)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dng=$work/in.dng
VUSK_BENCH_DNG=$dng "$writer" --benchmark_list_tests >/dev/null
[ -s "$dng" ] || { echo "raw_road: the DNG was not written" >&2; exit 1; }

names=(vusk dcraw_emu)
commands=(
    "$(printf '%q ' "$vusk" --quiet --settings "$work/settings" "$dng" "$work/out.jpg")"
    "$(printf '%q ' dcraw_emu -T "$dng")"
)

label=raw_road
source "$root/bench/timed-runs.sh"

for ((run = 1; run <= runs; ++run)); do
    for index in "${!commands[@]}"; do measure "$index"; done
done

echo "raw_road: 6000x4000 Bayer DNG, median of $runs runs each, alternating"
printf '%-10s %8s %8s %8s %9s %10s\n' command "wall s" "user s" "sys s" "peak MB" "faults"
declare -a row
for index in "${!commands[@]}"; do
    for column in 1 2 3 4 5; do row[column]=$(median "$work/samples.$index" "$column"); done
    printf '%-10s %8.2f %8.2f %8.2f %9.0f %10d\n' "${names[index]}" "${row[1]}" "${row[2]}" "${row[3]}" "${row[4]}" \
        "${row[5]}"
    for column in 1 2 3 4 5; do eval "value${index}_$column=${row[column]}"; done
done
awk -v a="$value0_1" -v b="$value1_1" -v c="$value0_4" -v d="$value1_4" \
    'BEGIN { printf "vusk / dcraw_emu: wall %.2fx, peak %.2fx\n", a / b, c / d }'
