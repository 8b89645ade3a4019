#!/usr/bin/env bash
# Whole-process speed-up of effects from one core to many through the built
# `vusk`: each named effect, every numeric slider at the middle of its range
# (as bench/effect_peaks.sh sets them), exports a 24-megapixel JPEG (the
# shared test photo scaled to 6000 x 4000, or $INPUT) to a JPEG, pinned to
# core 0 and then to cores 0..CORES-1 (default: all), RUNS times each
# (default 3), the two alternating. The table gives the median wall and CPU
# seconds of each and the wall's ratio, one core over many.
#
#   bench/effect_scaling.sh [build dir] [effect id...]   (default: build/release, every effect)
#
# BEFORE=<dir holding an older vusk> adds that binary's rows, run in the same
# turns. Needs ImageMagick, taskset and GNU time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
label=effect_scaling
# shellcheck source=bench/effect_common.sh
source "$root/bench/effect_common.sh"
runs=${RUNS:-3}
cores=${CORES:-$(nproc)}

prepareEffectBench 6000x4000 taskset /usr/bin/time
# shellcheck source=bench/timed-runs.sh
source "$root/bench/timed-runs.sh"
mapfile -t all < <(effectArguments)
# No ids: every effect of the list, the survey.
ids=("$@")
if [ ${#ids[@]} -eq 0 ]; then for a in "${all[@]}"; do ids+=("${a%%:*}"); done; fi
cpuMedian() { awk '{ print $2 + $3 }' "$1" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

names=()
commands=()
for id in "${ids[@]}"; do
    arg=""
    for a in "${all[@]}"; do [ "${a%%:*}" = "$id" ] && arg=$a; done
    [ -n "$arg" ] || { echo "$label: $vusk does not know $id" >&2; exit 2; }
    for program in "$vusk" ${before:+"$before"}; do
        tag=now
        [ "$program" = "$vusk" ] || tag=before
        for set in 0 "0-$((cores - 1))"; do
            names+=("$id $tag $set")
            commands+=("$(printf '%q ' taskset -c "$set" "$program" --quiet --settings "$work/settings" \
                --effect "$arg" "$input" "$work/out.jpg")")
        done
    done
done

for ((round = 0; round < runs; ++round)); do
    for i in "${!commands[@]}"; do measure "$i"; done
done

echo "input $(identify -format '%wx%h' "$input" 2>/dev/null || echo "$input"), $runs runs, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %7s %9s %9s %9s %9s %8s\n' effect build "1 core s" "CPU s" "$cores cores" "CPU s" speed-up
for ((i = 0; i < ${#commands[@]}; i += 2)); do
    read -r id tag _ <<<"${names[$i]}"
    one=$(median "$work/samples.$i" 1)
    many=$(median "$work/samples.$((i + 1))" 1)
    cpu1=$(cpuMedian "$work/samples.$i")
    cpuN=$(cpuMedian "$work/samples.$((i + 1))")
    printf '%-34s %7s %9.2f %9.2f %9.2f %9.2f %7.1fx\n' "$id" "$tag" "$one" "$cpu1" "$many" "$cpuN" \
        "$(awk -v a="$one" -v b="$many" 'BEGIN { print a / b }')"
done
