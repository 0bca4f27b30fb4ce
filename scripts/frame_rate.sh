#!/bin/bash
# frame_rate.sh - frames per second of osci in automatic mode against its own
# firmware on osci-avr (a sine of 500 Hz), at the start timebase DIV16, and
# the CPU share of the osci process. Frames are counted as osci draws them
# (its copies of the scope area to the window, measure_common.sh), beside
# the GETUP= requests in osci-avr's --log and the frames the firmware sent
# whole; the line rate is whatever osci and the firmware agree on (115200
# until the host asks for more).
#
#   scripts/frame_rate.sh [SECONDS]     measuring interval, default 20
#   OSCI_BUILD_DIR=build-bench scripts/frame_rate.sh   another build folder
#
# Needs osci-avr and the firmware image built, and Xvfb; starts its own
# display.
set -euo pipefail
. "$(dirname "$0")/usage.sh"
want_help "$@"
[ $# -le 1 ] || bad_argument "$2"
[ $# -eq 0 ] || is_count "$1" || bad_argument "$1"
. "$(dirname "$0")/measure_common.sh"
secs="${1:-20}"

ensure_built
[ -x "$build/osci-avr" ] || { echo "osci-avr is not built in $build" >&2; exit 1; }
fw="$build/firmware/osci-fw.elf"
[ -f "$fw" ] || { echo "the firmware image is not built in $build" >&2; exit 1; }
# Frames the firmware sent: osci-avr's --log names the bytes of each burst
# of replies ("sent N bytes"; pipelined frames may come in one), 820 to a
# frame.
frames_sent() {
    sed -n 's/.*: sent \([0-9]*\) bytes$/\1/p' "$work/sim.err" | awk '{n += int($1 / 820)} END {print n + 0}'
}
start_xvfb
start_sim "$build/osci-avr" "$work/sim.out" "$work/sim.err" --log --wave sine --freq 500 "$fw"
start_osci "$sim_port"
wait_for "$work/osci.out" 'Test 3v3=' 60
for _ in $(seq 200); do
    [ "$(frames_drawn)" -ge 3 ] && break
    sleep 0.05
done
sleep 2
t0=$(now_s); f0=$(frames_drawn); r0=$(frames_answered); s0=$(frames_sent); c0=$(cpu_ticks "$osci_pid")
sleep "$secs"
t1=$(now_s); f1=$(frames_drawn); r1=$(frames_answered); s1=$(frames_sent); c1=$(cpu_ticks "$osci_pid")
rate=$(grep -o 'Line at [0-9]* baud' "$work/osci.out" | tail -n 1 || true)
stop_osci
stop_sim
span=$(calc "$t1 - $t0" 3)
echo "== DIV16, automatic mode, ${span} s, ${rate:-line at 115200 baud} =="
echo "frames drawn: $(( f1 - f0 )) = $(calc "($f1 - $f0) / $span" 2) per second"
echo "frames sent:  $(( s1 - s0 )) = $(calc "($s1 - $s0) / $span" 2) per second ($(( r1 - r0 )) GETUP= requests)"
echo "CPU:     $(calc "($c1 - $c0) * 100 / $hz / $span" 2) % of one core"
