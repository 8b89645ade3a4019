#!/usr/bin/env bash
# Whether a built `vusk` gives the same bits as an older one: each effect
# argument (as `vusk --effect` takes it, "ID:Name=value,...") exports the
# 12-megapixel test photo (or $INPUT) through both binaries to a 16-bit TIFF
# and an 8-bit JPEG, and the files are compared with cmp. Prints one line an
# argument and a file kind; exits 1 when any pair differs.
#
#   BEFORE=<dir holding the older tools/vusk> bench/effect_bits.sh [build dir] ARG...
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
        "$before" --quiet "${extra[@]}" --effect "$arg" "$input" "$work/old.$kind" 2>/dev/null
        "$vusk" --quiet "${extra[@]}" --effect "$arg" "$input" "$work/new.$kind" 2>/dev/null
        if cmp -s "$work/old.$kind" "$work/new.$kind"; then
            echo "same    $kind $arg"
        else
            echo "DIFFERS $kind $arg"
            status=1
        fi
    done
done
exit $status
