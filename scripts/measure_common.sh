#!/bin/bash
# measure_common.sh - what cadence.sh and longrun.sh share: a private Xvfb
# display, the device simulator on a pseudo-terminal, the real program, and
# readings of its CPU time, memory and file descriptors from /proc.
#
# Sourced, not run:  . "$(dirname "$0")/measure_common.sh"
# The programs come from $OSCI_BUILD_DIR (default: build/), which is built
# with scripts/build.sh when osci or osci-sim is missing there. osci runs
# from that directory, since it opens setam.ttf from its working directory.

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${OSCI_BUILD_DIR:-$here/build}"
build="$(cd "$here" && mkdir -p "$build" && cd "$build" && pwd)"
work="$(mktemp -d)"
hz="$(getconf CLK_TCK)"

. "$here/scripts/common.sh"
osci_pid=""

measure_cleanup() {
    # Only what this script started, by its own process id.
    local p
    for p in "$osci_pid" "$sim_pid" "$xvfb_pid"; do
        stop_pid "$p"
    done
    rm -rf "$work"
}
trap measure_cleanup EXIT

ensure_built() {
    if [ ! -x "$build/osci" ] || [ ! -x "$build/osci-sim" ]; then
        bash "$here/scripts/build.sh" "$build" -DOSCI_TESTS=OFF
    fi
}

# start_sim_here OPTIONS...: the simulator, its log in $work/sim.err; sets sim_port.
start_sim_here() { start_sim "$build/osci-sim" "$work/sim.out" "$work/sim.err" "$@"; }

stop_sim() {
    stop_pid "$sim_pid"
    sim_pid=""
}

# start_osci PORTS: the program with OSCI_PORTS=PORTS; its output goes to
# $work/osci.out.
start_osci() {
    : >"$work/osci.out"
    (cd "$build" && OSCI_PORTS="$1" exec ./osci >"$work/osci.out" 2>&1) &
    osci_pid=$!
}

# stop_osci: SIGTERM reaches SDL as a quit event, so the program ends through
# its normal shutdown; sets osci_status.
stop_osci() {
    osci_status=""
    if [ -n "$osci_pid" ]; then
        kill -TERM "$osci_pid" 2>/dev/null || true
        osci_status=0
        wait "$osci_pid" 2>/dev/null || osci_status=$?
        osci_pid=""
    fi
}

# wait_for FILE PATTERN SECONDS: until a line of FILE matches (grep -E).
wait_for() {
    local i
    for i in $(seq $(( $3 * 20 ))); do
        grep -qE "$2" "$1" 2>/dev/null && return 0
        if [ -n "$osci_pid" ] && ! kill -0 "$osci_pid" 2>/dev/null; then
            echo "osci ended early; its output:" >&2
            cat "$work/osci.out" >&2
            exit 1
        fi
        sleep 0.05
    done
    echo "timed out waiting for /$2/ in $1" >&2
    exit 1
}

now_s() { date +%s.%N; }

# CPU time of the whole process in clock ticks (utime + stime of all its
# threads). The name field is cut off first: it may hold blanks.
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }

# The same in nanoseconds, summed over the threads' scheduler statistics:
# finer than the 10 ms tick for a process that uses little.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'; }

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
fd_count() { ls "/proc/$1/fd" | wc -l; }
thread_count() { ls "/proc/$1/task" | wc -l; }

# Frame requests the simulator answered ("GETUP=" lines in its log): with
# --fast and end marks each is one frame drawn, the last one perhaps in flight.
frames_answered() { grep -c 'got "GETUP=' "$work/sim.err" || true; }

# calc EXPR: floating-point arithmetic through awk.
calc() { awk "BEGIN {printf \"%.${2:-2}f\", $1}"; }

# Automatic mode against the simulator: starts Xvfb if needed, the simulator
# with SIM_OPTIONS, the program, and waits until frames are being drawn.
start_automatic() {
    [ -n "$xvfb_pid" ] || start_xvfb
    start_sim_here "$@"
    start_osci "$sim_port"
    wait_for "$work/osci.out" 'Test 3v3=' 60
    # The first automatic request follows 101 passes (about 1.5 s) later.
    for _ in $(seq 200); do
        [ "$(frames_answered)" -ge 2 ] && break
        sleep 0.05
    done
    [ "$(frames_answered)" -ge 2 ] || { echo "no frames requested; osci output:" >&2; cat "$work/osci.out" >&2; exit 1; }
}
