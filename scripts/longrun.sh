#!/bin/bash
# longrun.sh - runs osci in automatic mode against osci-sim for a given time
# and reports the frames it drew (counted inside it, measure_common.sh) and
# the requests the simulator got, CPU share, resident memory and open file
# descriptors at the start and at the end. Memory must stay flat (every text
# surface freed) and the descriptor count must not grow.
#
#   scripts/longrun.sh DURATION [osci-sim options]
#     DURATION in seconds, or with a suffix: 90s, 10m, 1h (default 10m)
#     simulator options default to --fast (answer at once, frames with "FIN")
#   OSCI_BUILD_DIR=build-bench scripts/longrun.sh 10m    another build folder
#
# Not part of the test suite. Needs Xvfb; not run in CI. A progress line is
# printed every minute.
set -euo pipefail
. "$(dirname "$0")/usage.sh"
want_help "$@"

duration="${1:-10m}"
shift || true
case "$duration" in
    *h) secs=$(( ${duration%h} * 3600 )) ;;
    *m) secs=$(( ${duration%m} * 60 )) ;;
    *s) secs=${duration%s} ;;
    *) secs=$duration ;;
esac
is_count "$secs" || bad_argument "$duration"
. "$(dirname "$0")/measure_common.sh"
sim_opts=("$@")
[ ${#sim_opts[@]} -gt 0 ] || sim_opts=(--fast)

ensure_built
start_automatic "${sim_opts[@]}"

t0=$(now_s); f0=$(frames_drawn); r0=$(frames_answered); c0=$(cpu_ticks "$osci_pid"); n0=$(cpu_ns "$osci_pid")
rss0=$(rss_kb "$osci_pid"); fd0=$(fd_count "$osci_pid"); th0=$(thread_count "$osci_pid")
rss_max=$rss0
echo "longrun: ${secs} s of automatic mode against osci-sim ${sim_opts[*]} on $sim_port"
printf '%8s %8s %8s %10s %5s\n' elapsed frames fps VmRSS_kB fds

elapsed=0
while [ "$elapsed" -lt "$secs" ]; do
    step=$(( secs - elapsed < 60 ? secs - elapsed : 60 ))
    sleep "$step"
    elapsed=$(( elapsed + step ))
    kill -0 "$osci_pid" 2>/dev/null || { echo "osci ended during the run:" >&2; cat "$work/osci.out" >&2; exit 1; }
    r=$(rss_kb "$osci_pid")
    [ "$r" -gt "$rss_max" ] && rss_max=$r
    f=$(frames_drawn)
    printf '%8s %8s %8s %10s %5s\n' "$elapsed" "$(( f - f0 ))" \
        "$(calc "($f - $f0) / ($(now_s) - $t0)")" "$r" "$(fd_count "$osci_pid")"
done

t1=$(now_s); f1=$(frames_drawn); r1=$(frames_answered); c1=$(cpu_ticks "$osci_pid"); n1=$(cpu_ns "$osci_pid")
rss1=$(rss_kb "$osci_pid"); fd1=$(fd_count "$osci_pid"); th1=$(thread_count "$osci_pid")
stop_osci
stop_sim

span=$(calc "$t1 - $t0" 1)
frames=$(( f1 - f0 ))
# The program's own diagnostics of failed reads and writes start with "Error";
# the sound library's start-up complaints on a machine without a sound card
# are not counted.
errors=$(grep -c '^Error' "$work/osci.out" || true)
echo
echo "longrun over $span s:"
echo "  frames drawn:        $frames ($(calc "$frames / $span") per second; nominal $(calc "1000 / 195"))"
echo "  GETUP= requests:     $(( r1 - r0 ))"
echo "  CPU of osci:         $(calc "($c1 - $c0) * 100 / $hz / $span")% of one core" \
     "($(calc "($n1 - $n0) / 1e7 / $span" 3)% by scheduler statistics)"
echo "  VmRSS:               $rss0 kB at the start, $rss1 kB at the end ($(( rss1 - rss0 )) kB), highest $rss_max kB"
echo "  open descriptors:    $fd0 at the start, $fd1 at the end"
echo "  threads:             $th0 at the start, $th1 at the end"
echo "  error lines printed: $errors"
echo "  exit status on SIGTERM: $osci_status"
