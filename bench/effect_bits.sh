#!/usr/bin/env bash
# Bit-for-bit check of effect settings between two builds of `vusk`: each
# "ID:Name=value,..." given runs through both binaries on the same 12-megapixel
# JPEG (the shared test photo scaled to 4000 x 3000, or $INPUT), written as an
# 8-bit JPEG and as a 16-bit TIFF, and the outputs are compared with cmp. Each
# run's peak resident memory (MB) is printed beside the verdict.
#
#   BEFORE=<dir holding the older vusk> bench/effect_bits.sh [build dir] SETTING...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
label=effect_bits
# shellcheck source=bench/effect_common.sh
source "$root/bench/effect_common.sh"
[ -n "$before" ] || { echo "$label: give BEFORE=<dir holding the older vusk>" >&2; exit 2; }
prepareEffectBench 4000x3000 /usr/bin/time cmp
status=0
for setting in "$@"; do
    for kind in jpg tif; do
        extra=()
        [ "$kind" = tif ] && extra=(--bits 16)
        peaks=()
        for program in "$before" "$vusk"; do
            tag=$([ "$program" = "$vusk" ] && echo new || echo old)
            /usr/bin/time -f '%M' -o "$work/time" "$program" --quiet --settings "$work/settings" "${extra[@]}" \
                --effect "$setting" "$input" "$work/$tag.$kind" >/dev/null
            peaks+=("$(awk '{ printf "%d", $1 / 1024 }' "$work/time")")
        done
        if cmp -s "$work/old.$kind" "$work/new.$kind"; then verdict=same; else verdict=DIFFERENT; status=1; fi
        printf '%-9s %-4s old %4s MB new %4s MB  %s\n' "$verdict" "$kind" "${peaks[0]}" "${peaks[1]}" "$setting"
    done
done
exit $status
