#!/usr/bin/env bash
# Bit-for-bit check of effects between two builds of `vusk`: each effect
# setting given ("ID:Name=value,...", as `vusk --effect` takes it) exports the
# 12-megapixel survey picture (the shared test photo scaled to 4000 x 3000,
# or $INPUT) to a 16-bit TIFF and to a JPEG through the built `vusk` and
# through $BEFORE/vusk, and the two files of each are compared with cmp. Each
# row gives the setting, the format, "same" or "DIFFER", and the new run's
# peak MB and CPU seconds. Exits 1 when any pair differs.
#
#   BEFORE=<dir holding an older vusk> bench/effect_bits.sh [build dir] SETTING...
#
# Needs ImageMagick and GNU time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
label=effect_bits
# shellcheck source=bench/effect_common.sh
source "$root/bench/effect_common.sh"
[ -n "$before" ] || { echo "$label: give BEFORE=<dir holding the older vusk>" >&2; exit 2; }
prepareEffectBench 4000x3000 /usr/bin/time cmp
differ=0
for setting in "$@"; do
    for format in tif jpg; do
        extra=()
        [ "$format" = tif ] && extra=(--bits 16)
        "$before" --quiet --settings "$work/settings" "${extra[@]}" --effect "$setting" "$input" "$work/old.$format"
        /usr/bin/time -f '%M %U %S' -o "$work/time" "$vusk" --quiet --settings "$work/settings" "${extra[@]}" \
            --effect "$setting" "$input" "$work/new.$format"
        verdict=same
        cmp -s "$work/old.$format" "$work/new.$format" || { verdict=DIFFER; differ=1; }
        awk -v s="$setting" -v f="$format" -v v="$verdict" \
            '{ printf "%s %s %s %d MB %.2f s CPU\n", s, f, v, $1 / 1024, $2 + $3 }' "$work/time"
    done
done
exit $differ
