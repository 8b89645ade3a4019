#!/usr/bin/env bash
# What a small file costs on all cores against one: a 1 MP JPEG (1224 x 816)
# with one exposure through the built `vusk`, run on every processor the
# process may use and pinned to one (taskset), beside ImageMagick's `convert`
# doing the same work (one multiply and the full-chroma encode). A pass that
# wakes more pool threads than its work needs shows as CPU time on all cores
# above the pinned run's. The commands run in turn, RUNS times each (default
# 31); the table gives the median wall and CPU time (user + system), peak
# memory and page faults of each, and the CPU time's ratio to the pinned
# run's and to `convert`'s, and files a CPU-second.
#
#   bench/small_file.sh [path/to/vusk]      (default: $VUSK, else build/release/tools/vusk)
#
# BEFORE=path/to/another/vusk adds that program's two runs in the same turns
# (an earlier build, for before and after in one run). MP picks another size
# in megapixels (3:2), PIN the processor of the pinned runs (default 0).
# Timing is read from wait4(), in microseconds (bench/timed_turns.py).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
vusk=${1:-${VUSK:-$root/build/release/tools/vusk}}
before=${BEFORE:-}
convert=${CONVERT:-convert}
runs=${RUNS:-31}
mp=${MP:-1}
pin=${PIN:-0}
testdata=${VUSK_TESTDATA:-$root/../shared/testdata}
photo=$testdata/photos/oiio_tahoe-gps.jpg

for program in "$vusk" ${before:+"$before"}; do
    if [ ! -x "$program" ]; then
        echo "small_file: no vusk at $program; build it (scripts/build build/release -DCMAKE_BUILD_TYPE=Release) or pass its path" >&2
        exit 2
    fi
done
for tool in "$convert" taskset python3; do
    command -v "$tool" >/dev/null || { echo "small_file: $tool is missing (scripts/install-deps)" >&2; exit 2; }
done
[ -f "$photo" ] || photo=$root/samples/astronaut.jpg

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
geometry=$(awk -v mp="$mp" 'BEGIN { w = int(sqrt(mp * 1e6 * 1.5) + 0.5); printf "%dx%d\n", w, int(w / 1.5 + 0.5) }')
small=$work/small.jpg
"$convert" "$photo" -resize "${geometry}!" -quality 92 "$small"
# A first run makes the settings folder, so every counted run finds it.
"$vusk" --quiet --settings "$work/settings" "$small" "$work/warm.jpg"

exposure=(--quiet --settings "$work/settings" --effect VUSKExposureEffect:Exposure=20 "$small")
names=("convert" "vusk all cores" "vusk pinned")
commands=(
    "$(printf '%q ' "$convert" "$small" -evaluate multiply 1.2 -sampling-factor 1x1 -quality 92 "$work/out-convert.jpg")"
    "$(printf '%q ' "$vusk" "${exposure[@]}" "$work/out-vusk.jpg")"
    "$(printf '%q ' taskset -c "$pin" "$vusk" "${exposure[@]}" "$work/out-pinned.jpg")"
)
if [ -n "$before" ]; then
    names+=("before all cores" "before pinned")
    commands+=(
        "$(printf '%q ' "$before" "${exposure[@]}" "$work/out-before.jpg")"
        "$(printf '%q ' taskset -c "$pin" "$before" "${exposure[@]}" "$work/out-before-pinned.jpg")"
    )
fi

printf '%s\n' "${commands[@]}" >"$work/commands"
python3 - "$root/bench" "$work/commands" "$runs" "$geometry" "${names[@]}" <<'EOF'
import shlex, sys

sys.dont_write_bytecode = True  # nothing written into the tree
sys.path.insert(0, sys.argv[1])
from timed_turns import median_turns

commands = [shlex.split(line) for line in open(sys.argv[2]).read().splitlines()]
runs = int(sys.argv[3])
geometry = sys.argv[4]
names = sys.argv[5:]
medians = median_turns(commands, runs, "small_file")

print(f"small_file: {geometry} JPEG, one exposure; median of {runs} runs each, in turn;"
      " ratios: CPU / the same program's pinned CPU, CPU / convert's")
print(f"{'command':<20} {'wall ms':>8} {'CPU ms':>8} {'peak MB':>8} {'faults':>7} {'files/CPU s':>12}"
      f" {'/ pinned':>9} {'/ convert':>10}")
for index, (name, (wall, cpu, peak, faults)) in enumerate(zip(names, medians)):
    # Each program's all-cores row is followed by its pinned row.
    pinned = medians[index + 1][1] if index % 2 == 1 else cpu
    versus = f"{cpu / pinned:8.2f}x" if index > 0 else f"{'':>9}"
    print(f"{name:<20} {wall * 1e3:8.1f} {cpu * 1e3:8.1f} {peak:8.1f} {faults:7.0f} {1 / cpu:12.1f}"
          f" {versus} {cpu / medians[0][1]:9.2f}x")
EOF
