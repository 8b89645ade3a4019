#!/usr/bin/env bash
# Peak resident memory of every effect through the built `vusk`: each effect of
# `vusk --list-effects` with every numeric slider at the middle of its range
# (parameters that take a file and selectors ("...Type", "...Method") keep
# their defaults) exports a 12-megapixel JPEG
# (the shared test photo scaled to 4000 x 3000, or $INPUT) to a JPEG at 8 bits
# (BITS=16 writes a 16-bit TIFF), under GNU time. The table gives each effect's
# peak in MB and its wall time, sorted by peak; "(none)" is the run without an
# effect.
#
#   bench/effect_peaks.sh [build dir] [effect id...]   (default: build/release, all)
#
# BEFORE=<dir holding an older vusk> runs that binary beside it, alternating,
# and adds its columns. LIMIT=<MB> marks the rows above it.
# Needs ImageMagick and time (scripts/install-deps installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
shift || true
vusk=$build/tools/vusk
testdata=${VUSK_TESTDATA:-$root/../shared/testdata}
photo=$testdata/photos/oiio_tahoe-gps.jpg
bits=${BITS:-8}
limit=${LIMIT:-800}

before=${BEFORE:+$BEFORE/vusk}
label=effect_peaks
source "$root/bench/effect-arguments.sh"
checkPrograms convert /usr/bin/time

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=$(benchInput 4000x3000 95)
out=$work/out.jpg
extra=()
if [ "$bits" = 16 ]; then out=$work/out.tif; extra=(--bits 16); fi

# peak MB and wall seconds of one run, or "fail"
measure() {
    local program=$1; shift
    if /usr/bin/time -f '%M %e' -o "$work/time" "$program" --quiet --settings "$work/settings" "${extra[@]}" \
        "$@" "$input" "$out" >/dev/null 2>"$work/err"; then
        awk '{ printf "%d %s", $1 / 1024, $2 }' "$work/time"
    else
        echo "fail -"
    fi
}

rows=()
run() {
    local label=$1; shift
    local now then=""
    [ -z "$before" ] || then=$(measure "$before" "$@")
    now=$(measure "$vusk" "$@")
    rows+=("$label $now $then")
}
forEachEffect run "$@"

echo "input $(identify -format '%wx%h' "$input" 2>/dev/null || echo "$input"), $bits bits, load $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -n "$before" ]; then
    printf '%-44s %9s %8s %11s %8s\n' effect "peak MB" "wall s" "before MB" "wall s"
else
    printf '%-44s %9s %8s\n' effect "peak MB" "wall s"
fi
printf '%s\n' "${rows[@]}" | sort -k2,2nr | awk -v limit="$limit" '{
    mark = ($2 != "fail" && $2 > limit) ? "  *" : ""
    if (NF > 3) printf "%-44s %9s %8s %11s %8s%s\n", $1, $2, $3, $4, $5, mark
    else printf "%-44s %9s %8s%s\n", $1, $2, $3, mark
}'
