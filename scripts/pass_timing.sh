#!/bin/bash
# pass_timing.sh - where the time of a main-loop pass goes, in automatic mode
# against osci-sim --fast: traces only the program's sleeps with perf trace
# (cheap: one event per pass) and splits each pass into the sleep and the
# work after it. The loop sleeps until a deadline 15 ms after the start of
# the previous pass (an absolute clock_nanosleep, flags 1), so a pass's work
# shortens the sleep after it instead of stretching the pass. A frame takes
# 13 passes; the work after the sleep is nearly nothing in 11 of them, one
# empty reception (the 3 ms read timeout) in one, and the frame's reception
# (820 bytes read ahead, the drawing, the flip, and the read timeout that
# ends it, together under 6 ms) in the last.
#
#   scripts/pass_timing.sh [SECONDS]       default 20
#   OSCI_BUILD_DIR=build-bench scripts/pass_timing.sh
#
# Needs perf (Debian: linux-perf) and root or perf_event_paranoid <= 1.
set -euo pipefail
. "$(dirname "$0")/usage.sh"
want_help "$@"
[ $# -le 1 ] || bad_argument "$2"
[ $# -eq 0 ] || is_count "$1" || bad_argument "$1"
. "$(dirname "$0")/measure_common.sh"
secs="${1:-20}"
command -v perf >/dev/null || { echo "perf is not installed (linux-perf)" >&2; exit 2; }

ensure_built
start_automatic --fast
sleep 2
main_tid=$osci_pid
timeout -s INT "$secs" perf trace -e clock_nanosleep -p "$osci_pid" -o "$work/trace" 2>"$work/perf.err" || true
stop_osci
stop_sim

# "start duration" of each sleep of the loop: the main thread's sleeps until
# an absolute deadline. perf names the thread ("osci/1234") only when the
# process has more than one; a line without a name is the main thread's.
sed -nE 's/^ *([0-9.]+) \( *([0-9.]+) ms\): (([^ ]*\/([0-9]+)) )?clock_nanosleep\([^)]*flags: 1,.*/\1 \2 \5/p' \
    "$work/trace" | awk -v main="$main_tid" '$3 == "" || $3 == main {print $1, $2}' >"$work/sleeps"
[ -s "$work/sleeps" ] || { echo "no sleeps traced:" >&2; cat "$work/perf.err" >&2; exit 1; }

awk '
    NR > 1 {
        period = $1 - t; work = period - d
        n++; sum_period += period; sum_sleep += d
        if (work > 6)      { big++; sum_big += work }
        else if (work > 2) { mid++; sum_mid += work }
        else               { small++; sum_small += work }
    }
    { t = $1; d = $2 }
    END {
        printf "passes traced:                 %d\n", n
        printf "mean pass:                     %.3f ms (15 ms asked)\n", sum_period / n
        printf "mean sleep:                    %.3f ms (until the deadline)\n", sum_sleep / n
        printf "work after the sleep, mean:\n"
        if (small) printf "  %5d passes under 2 ms:      %.3f ms (no reception)\n", small, sum_small / small
        if (mid)   printf "  %5d passes of 2 to 6 ms:    %.3f ms (a reception, empty or of a frame, ended by the 3 ms read timeout)\n", mid, sum_mid / mid
        if (big)   printf "  %5d passes over 6 ms:       %.3f ms (a slow reception, drawing or flip)\n", big, sum_big / big
        printf "13 mean passes:                %.1f ms per frame against 195 ms (%.1f %% of the cadence)\n", \
            13 * sum_period / n, 195 / (13 * sum_period / n) * 100
    }' "$work/sleeps"
