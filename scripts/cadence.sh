#!/bin/bash
# cadence.sh - frames per second of osci in automatic mode against osci-sim
# answering at once (--fast, frames with "FIN"), compared with the protocol's
# cadence of one frame per 13 main-loop passes of 15 ms (1000 / 195 = 5.13
# frames/s); and the CPU share of the osci process in automatic mode and idle
# with no device (OSCI_PORTS=/nonexistent).
#
#   scripts/cadence.sh [SECONDS]          measuring interval, default 30
#   scripts/cadence.sh --check [SECONDS]  exit 1 when a target is missed
#   OSCI_BUILD_DIR=build-bench scripts/cadence.sh    another build folder
#
# Targets: at least 98.5 % of the cadence, under 2 % of one core in automatic
# mode, under 0.5 % idle. Frames are counted as osci draws them (its copies
# of the scope area to the window, measure_common.sh); the GETUP= requests
# the simulator got are printed beside them. Needs Xvfb; starts its own
# display.
set -euo pipefail
. "$(dirname "$0")/usage.sh"
want_help "$@"
check=no
if [ "${1:-}" = "--check" ]; then check=yes; shift; fi
[ $# -le 1 ] || bad_argument "$2"
[ $# -eq 0 ] || is_count "$1" || bad_argument "$1"
. "$(dirname "$0")/measure_common.sh"
secs="${1:-30}"

ensure_built
start_xvfb

# Per-thread CPU in ns, "name/tid:ns" for each thread of the process.
thread_cpu() {
    local t
    for t in /proc/"$1"/task/*; do
        printf '%s/%s:%s ' "$(cat "$t/comm")" "${t##*/}" "$(awk '{print $1}' "$t/schedstat")"
    done
}

# per_thread BEFORE AFTER SPAN: each thread's share of one core. Besides the
# main thread, SDL 1.2's timer subsystem runs a thread of its own.
per_thread() {
    local a b
    for a in $1; do
        for b in $2; do
            if [ "${b%%:*}" = "${a%%:*}" ]; then
                echo "   thread ${a%%:*}: $(calc "(${b##*:} - ${a##*:}) / 1e7 / $3" 3) %"
            fi
        done
    done
}

echo "== automatic mode, ${secs} s =="
start_automatic --fast
sleep 2
t0=$(now_s); f0=$(frames_drawn); r0=$(frames_answered); c0=$(cpu_ticks "$osci_pid"); n0=$(cpu_ns "$osci_pid")
th0=$(thread_cpu "$osci_pid")
sleep "$secs"
t1=$(now_s); f1=$(frames_drawn); r1=$(frames_answered); c1=$(cpu_ticks "$osci_pid"); n1=$(cpu_ns "$osci_pid")
th1=$(thread_cpu "$osci_pid")
stop_osci
stop_sim
span=$(calc "$t1 - $t0" 3)
fps=$(calc "($f1 - $f0) / $span" 3)
nominal=$(calc "1000 / 195" 3)
share=$(calc "$fps * 100 / $nominal" 1)
cpu_auto=$(calc "($c1 - $c0) * 100 / $hz / $span" 2)
cpu_auto_ns=$(calc "($n1 - $n0) / 1e7 / $span" 3)
echo "frames drawn: $(( f1 - f0 )) in $span s = $fps per second ($(( r1 - r0 )) GETUP= requests)"
echo "cadence:      $share % of the nominal $nominal per second" \
     "(one frame per $(calc "1000 * $span / ($f1 - $f0)" 1) ms against 195 ms)"
echo "CPU (auto):   $cpu_auto % of one core ($cpu_auto_ns % by scheduler statistics)"
per_thread "$th0" "$th1" "$span"

echo "== idle, no device, ${secs} s =="
start_osci /nonexistent
wait_for "$work/osci.out" 'No Osci' 30
sleep 2
t0=$(now_s); c0=$(cpu_ticks "$osci_pid"); n0=$(cpu_ns "$osci_pid")
th0=$(thread_cpu "$osci_pid")
sleep "$secs"
t1=$(now_s); c1=$(cpu_ticks "$osci_pid"); n1=$(cpu_ns "$osci_pid")
th1=$(thread_cpu "$osci_pid")
stop_osci
span=$(calc "$t1 - $t0" 3)
cpu_idle=$(calc "($c1 - $c0) * 100 / $hz / $span" 2)
cpu_idle_ns=$(calc "($n1 - $n0) / 1e7 / $span" 3)
echo "CPU (idle):   $cpu_idle % of one core ($cpu_idle_ns % by scheduler statistics)"
per_thread "$th0" "$th1" "$span"

missed=no
# target LABEL VALUE CONDITION: prints one line and notes a missed target.
target() {
    local v=met
    if [ "$(awk "BEGIN {print ($3) ? 1 : 0}")" != 1 ]; then v=MISSED; missed=yes; fi
    printf '%-20s %8s %%  %s\n' "$1" "$2" "$v"
}
echo "== targets =="
target "cadence >= 98.5 %:" "$share" "$share >= 98.5"
target "CPU auto < 2 %:" "$cpu_auto" "$cpu_auto < 2"
target "CPU idle < 0.5 %:" "$cpu_idle" "$cpu_idle < 0.5"
if [ "$check" = yes ] && [ "$missed" = yes ]; then exit 1; fi
exit 0
