#!/usr/bin/env bash
# What the programs that hold the library's objects cost to link: relinks
# every test program, benchmark and tool of a built folder (their objects
# are up to date, so only the links run) and prints their number, their
# size together and the wall and CPU time of the links, with the size of
# the shared library and of the folder:
#   bench/link_cost.sh BUILD_DIR [JOBS]
set -euo pipefail
dir=$1
jobs=${2:-8}
cd "$dir"
mapfile -t programs < <(ninja -t targets all |
    grep -oE '^(tests/vusk_tests_[a-z_]+|bench/bench_[a-z_0-9]+|fuzz/vusk_fuzz_[a-z_0-9]+|tools/vusk|tools/vusk_example|tools/gen_camera_profiles):' |
    tr -d : | sort -u)
ninja -j "$jobs" "${programs[@]}" >/dev/null
size() { du -cb "$@" | tail -n 1 | cut -f 1; }
tests=() benches=()
for p in "${programs[@]}"; do
    case $p in tests/*) tests+=("$p") ;; bench/*) benches+=("$p") ;; esac
done
echo "programs: ${#programs[@]} (test programs ${#tests[@]}, benchmarks ${#benches[@]})"
echo "test programs: $(size "${tests[@]}") bytes; benchmarks: $(size "${benches[@]}") bytes"
echo "libvusk.so: $(size "$(readlink -f libvusk.so)") bytes; tools/vusk: $(size tools/vusk) bytes"
rm -f "${programs[@]}"
/usr/bin/time -f "relinking them: %e s wall, %U s user, %S s system, %M KB peak" ninja -j "$jobs" "${programs[@]}" >/dev/null
echo "build folder: $(du -sb . | cut -f 1) bytes"
