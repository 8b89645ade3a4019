#!/usr/bin/env bash
# Whether a built `vusk` writes the same bytes as an older one: each given
# effect argument ("Id" or "Id:Name=value,...", as `--effect` takes it) exports
# the 12-megapixel picture of effect_peaks.sh (or $INPUT) through both
# binaries, to a 16-bit TIFF and to a JPEG, and the files are compared with
# cmp. One line a run: same or DIFFERENT; the exit status is 1 when any differ.
#
#   BEFORE=<dir holding the older vusk> bench/effect_bits.sh [build dir] effect-argument...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
label=effect_bits
# shellcheck source=bench/effect_common.sh
source "$root/bench/effect_common.sh"
[ -n "$before" ] || { echo "$label: give BEFORE=<dir holding the older vusk>" >&2; exit 2; }
prepareEffectBench 4000x3000
status=0
for arg in "$@"; do
    for kind in tif jpg; do
        extra=()
        [ "$kind" = tif ] && extra=(--bits 16)
        "$before" --quiet "${extra[@]}" --effect "$arg" "$input" "$work/old.$kind" >/dev/null
        "$vusk" --quiet "${extra[@]}" --effect "$arg" "$input" "$work/new.$kind" >/dev/null
        if cmp -s "$work/old.$kind" "$work/new.$kind"; then
            echo "same       $kind $arg"
        else
            echo "DIFFERENT  $kind $arg"
            status=1
        fi
    done
done
exit $status
