#!/usr/bin/env bash
# Whole-process speed-up of every effect from one core to all of them: each
# effect of `vusk --list-effects`, its sliders set as bench/effect_peaks.sh
# sets them, exports a 24-megapixel JPEG (the shared test photo scaled to
# 6000 x 4000 at quality 92 as bench/road.sh makes it, or $INPUT) to a JPEG,
# once pinned to one core (taskset -c $CORE, core 0 unless told) and once on
# every core, under GNU time. The table gives the wall and CPU (user + system)
# seconds of both runs, the speed-up (the pinned run's wall over the other's)
# and the peak MB, sorted by speed-up; rows below LIMIT (8 unless told) are
# marked. "(none)" is the run without an effect.
#
#   bench/effect_scaling.sh [build dir] [effect id...]   (default: build/release, all)
#
# RUNS=<n> keeps the shortest wall of n runs of each (on a shared machine a
# pinned run shares its core: a pinned wall well above its CPU is such a run).
# BEFORE=<dir holding an older vusk> runs that binary beside it, alternating,
# and adds its speed-up and peak.
# Needs ImageMagick, taskset and time (scripts/install-deps installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
shift || true
vusk=$build/tools/vusk
testdata=${VUSK_TESTDATA:-$root/../shared/testdata}
photo=$testdata/photos/oiio_tahoe-gps.jpg
core=${CORE:-0}
runs=${RUNS:-1}
limit=${LIMIT:-8}

before=${BEFORE:+$BEFORE/vusk}
label=effect_scaling
source "$root/bench/effect-arguments.sh"
checkPrograms convert taskset /usr/bin/time

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=$(benchInput 6000x4000 92)

# "wall cpu peakMB" of the shortest of $runs runs, or "fail - -"
measure() {
    local best="" run
    for ((run = 1; run <= runs; ++run)); do
        if ! /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" --quiet --settings "$work/settings" "$input" \
            "$work/out.jpg" >/dev/null 2>"$work/err"; then
            echo "fail - -"
            return
        fi
        local now
        now=$(awk '{ printf "%.2f %.2f %d", $1, $2 + $3, $4 / 1024 }' "$work/time")
        if [ -z "$best" ] || awk -v a="${now%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then best=$now; fi
    done
    echo "$best"
}

# "wall1 cpu1 wallN cpuN speed-up peak" of one program and effect
scaling() {
    local program=$1; shift
    local one all
    one=$(measure taskset -c "$core" "$program" "$@")
    all=$(measure "$program" "$@")
    echo "$one $all" | awk '{
        if ($1 == "fail" || $4 == "fail") { print "fail - - - - -"; exit }
        printf "%s %s %s %s %.1f %s\n", $1, $2, $4, $5, ($4 > 0 ? $1 / $4 : 0), $6
    }'
}

rows=()
row() {
    local label=$1; shift
    local then=""
    [ -z "$before" ] || then=$(scaling "$before" "$@" | awk '{ print $5, $6 }')
    rows+=("$label $(scaling "$vusk" "$@") $then")
}
forEachEffect row "$@"

echo "input $(identify -format '%wx%h' "$input" 2>/dev/null || echo "$input"), one core: $core, all: $(nproc)," \
    "shortest of $runs, load $(cut -d' ' -f1-3 /proc/loadavg)"
header=$(printf '%-38s %8s %7s %8s %7s %8s %8s' effect "1: wall" "CPU" "all: wall" "CPU" speed-up "peak MB")
[ -z "$before" ] || header+=$(printf ' %9s %10s' "before x" "before MB")
echo "$header"
printf '%s\n' "${rows[@]}" | sort -k6,6g | awk -v limit="$limit" '{
    mark = ($6 != "fail" && $6 < limit) ? "  <" : ""
    line = sprintf("%-38s %8s %7s %9s %7s %8s %8s", $1, $2, $3, $4, $5, $6, $7)
    if (NF > 7) line = line sprintf(" %9s %10s", $8, $9)
    print line mark
}'
