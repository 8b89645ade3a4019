#!/usr/bin/env bash
# What a host that works on many small pictures pays per call: a 64 x 64 JPEG
# with one effect through the built `vusk`, against ImageMagick's `convert`
# doing the same (one multiply and the encode), and `vusk --list-effects` and
# `vusk --version` (the loading alone). The commands run in turn, RUNS times
# each (default 21); the table gives the median wall time, CPU time (user +
# system), page faults and peak resident memory, and their ratios to
# `convert`. With valgrind installed, one run of each under callgrind gives
# the instruction count, which does not move with the machine's load
# (followed through exec, so a wrapper script around a program counts the
# program).
#
#   bench/startup.sh [path/to/vusk]      (default: $VUSK, else build/release/tools/vusk)
#
# BEFORE=path/to/another/vusk adds that program's runs of the same three
# commands in the same turns (an earlier build, for before and after in one
# run). CONVERT names the peer (default: convert). Timing is read from
# wait4(), in microseconds: GNU time's hundredths are too coarse for runs
# this short.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
vusk=${1:-${VUSK:-$root/build/release/tools/vusk}}
convert=${CONVERT:-convert}
runs=${RUNS:-21}
before=${BEFORE:-}

for program in "$vusk" ${before:+"$before"}; do
    if [ ! -x "$program" ]; then
        echo "startup: no vusk at $program; build it (scripts/build build/release -DCMAKE_BUILD_TYPE=Release) or pass its path" >&2
        exit 2
    fi
done
for tool in "$convert" python3; do
    command -v "$tool" >/dev/null || { echo "startup: $tool is missing (scripts/install-deps)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
small=$work/small.jpg
"$convert" "$root/samples/astronaut.jpg" -resize '64x64!' -quality 92 "$small"
# A first run makes the settings folder, so every counted run finds it.
"$vusk" --quiet --settings "$work/settings" "$small" "$work/warm.jpg"

names=("vusk 64x64 exposure" "convert 64x64 multiply" "vusk --list-effects" "vusk --version")
commands=(
    "$(printf '%q ' "$vusk" --quiet --settings "$work/settings" --effect VUSKExposureEffect:Exposure=20 "$small" "$work/out-vusk.jpg")"
    "$(printf '%q ' "$convert" "$small" -evaluate multiply 1.2 -quality 92 "$work/out-convert.jpg")"
    "$(printf '%q ' "$vusk" --list-effects)"
    "$(printf '%q ' "$vusk" --version)"
)

if [ -n "$before" ]; then
    "$before" --quiet --settings "$work/settings" "$small" "$work/warm-before.jpg"
    names+=("before 64x64 exposure" "before --list-effects" "before --version")
    commands+=(
        "$(printf '%q ' "$before" --quiet --settings "$work/settings" --effect VUSKExposureEffect:Exposure=20 "$small" "$work/out-before.jpg")"
        "$(printf '%q ' "$before" --list-effects)"
        "$(printf '%q ' "$before" --version)"
    )
fi

printf '%s\n' "${commands[@]}" >"$work/commands"
python3 - "$root/bench" "$work/commands" "$runs" "${names[@]}" <<'EOF'
import shlex, sys

sys.dont_write_bytecode = True  # nothing written into the tree
sys.path.insert(0, sys.argv[1])
from timed_turns import median_turns

commands = [shlex.split(line) for line in open(sys.argv[2]).read().splitlines()]
runs = int(sys.argv[3])
names = sys.argv[4:]
medians = median_turns(commands, runs, "startup")

print(f"startup: median of {runs} runs each, in turn; ratios: this / convert")
print(f"{'command':<26} {'wall ms':>8} {'CPU ms':>8} {'peak MB':>8} {'faults':>7}   {'wall':>6} {'CPU':>6}")
for name, (wall, cpu, peak, faults) in zip(names, medians):
    print(f"{name:<26} {wall * 1e3:8.1f} {cpu * 1e3:8.1f} {peak:8.1f} {faults:7.0f}   "
          f"{wall / medians[1][0]:5.2f}x {cpu / medians[1][1]:5.2f}x")
EOF

if command -v valgrind >/dev/null; then
    echo "startup: instructions of one run (callgrind)"
    for index in "${!commands[@]}"; do
        count=$(bash -c "exec valgrind --tool=callgrind --trace-children=yes --callgrind-out-file=/dev/null ${commands[$index]}" 2>&1 >/dev/null |
            awk '/refs:/ { gsub(",", "", $NF); print $NF }')
        printf '%-26s %14s\n' "${names[index]}" "$count"
    done
fi
