#!/usr/bin/env bash
# What a streamed export does with its input: one exposure on a JPEG through
# the built `vusk` (the band-by-band road), counting the opens of the input
# file under strace, then RUNS timed runs under GNU time; the table gives the
# opens, the median wall and CPU time and the peak resident memory.
#
#   bench/streamed_input.sh [path/to/vusk] [input.jpg]
#       (defaults: build/release/tools/vusk, the shared test photo)
#
# BEFORE=path/to/another/vusk adds that program's row, its runs alternating
# with these. Needs strace and time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
vusk=${1:-$root/build/release/tools/vusk}
input=${2:-${VUSK_TESTDATA:-$root/../shared/testdata}/photos/oiio_tahoe-gps.jpg}
runs=${RUNS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
programs=("$vusk")
[ -n "${BEFORE:-}" ] && programs+=("$BEFORE")

export_once() { "$@" --quiet --settings "$work/settings" --effect VUSKExposureEffect:Exposure=30 "$input" "$work/out.jpg"; }

printf '%-50s %6s %9s %9s %9s\n' program opens wall_s cpu_s peak_MB
for i in "${!programs[@]}"; do
    export_once strace -f -e trace=openat -o "$work/trace.$i" "${programs[$i]}"
done
for ((r = 0; r < runs; ++r)); do
    for i in "${!programs[@]}"; do
        export_once /usr/bin/time -f '%e %U %S %M' -a -o "$work/times.$i" "${programs[$i]}"
    done
done
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
for i in "${!programs[@]}"; do
    opens=$(grep -c "\"$input\", O_RDONLY" "$work/trace.$i" || true)
    wall=$(awk '{print $1}' "$work/times.$i" | median)
    cpu=$(awk '{print $2 + $3}' "$work/times.$i" | median)
    peak=$(awk '{printf "%.1f\n", $4 / 1024}' "$work/times.$i" | median)
    printf '%-50s %6s %9s %9s %9s\n' "${programs[$i]}" "$opens" "$wall" "$cpu" "$peak"
done
