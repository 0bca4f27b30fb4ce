#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# bench.sh - builds the benchmarks (Release, build-bench/) and prints what one
# frame's work costs, beside the frame budget the protocol leaves in
# automatic mode: 13 main-loop passes of 15 ms, 195 ms.
#
#   scripts/bench.sh                  five repetitions, medians
#   scripts/bench.sh --x11            also once on an Xvfb window, where
#                                     SDL_Flip really copies the picture
#   BENCH_BUILD_DIR=/tmp/bb scripts/bench.sh     another build folder
#   extra arguments go to the benchmark, e.g. --benchmark_filter=Repaint
#
# The drawing runs on SDL's dummy video driver unless --x11 is given.
set -euo pipefail
. "$(dirname "$0")/usage.sh"
want_help "$@"
x11=no
if [ "${1:-}" = "--x11" ]; then x11=yes; shift; fi
for a in "$@"; do
    case "$a" in --benchmark_*) ;; *) bad_argument "$a" ;; esac
done
here="$(cd "$(dirname "$0")/.." && pwd)"
dir="${BENCH_BUILD_DIR:-$here/build-bench}"

cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DOSCI_BENCH=ON -DOSCI_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target osci_bench >/dev/null

work="$(mktemp -d)"
. "$here/scripts/common.sh"
cleanup() {
    stop_pid "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT

# run LABEL: the benchmark from the build folder (setam.ttf lies there), then
# the medians with each one's share of the 195 ms budget. The full console
# output is in $dir/bench-<driver>.txt.
run() {
    echo "== $1 =="
    local log="$dir/bench-$SDL_VIDEODRIVER.txt"
    (cd "$dir" && ./bench/osci_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
        --benchmark_out="$work/out.csv" --benchmark_out_format=csv "${@:2}") >"$log" 2>&1
    grep -E '^Run on|^Load Average|WARNING' "$log" || true
    printf '%-40s %12s %12s %12s\n' "median of 5 runs" "wall (us)" "CPU (us)" "of 195 ms"
    awk -F, '
        function us(t, unit) { return unit == "ns" ? t / 1000 : unit == "ms" ? t * 1000 : unit == "s" ? t * 1e6 : t }
        /_median"?,/ {
            name = $1; gsub(/"/, "", name); sub(/_median$/, "", name); sub(/\/real_time$/, "", name)
            unit = $5; gsub(/"/, "", unit)
            printf "%-40s %12.1f %12.1f %11.3f%%\n", name, us($3, unit), us($4, unit), us($3, unit) / 195000 * 100
        }' "$work/out.csv"
    echo
}

export SDL_AUDIODRIVER=dummy
SDL_VIDEODRIVER=dummy run "dummy video driver (no picture transfer)" "$@"

if [ "$x11" = yes ]; then
    start_xvfb
    SDL_VIDEODRIVER=x11 run "window on Xvfb (SDL_Flip copies 800 x 600 to the X server)" "$@"
fi
