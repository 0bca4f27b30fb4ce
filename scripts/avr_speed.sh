#!/bin/bash
# avr_speed.sh - what the emulated board costs and how fast it answers: the
# firmware on osci-avr, measured from the outside.
#
#   scripts/avr_speed.sh [SECONDS]     measuring interval of the CPU shares,
#                                      default 10
#   OSCI_BUILD_DIR=build-x scripts/avr_speed.sh    another build folder
#
# Prints
#   - the emulator's speed against real time, unpaced (--unpaced): asleep
#     (no commands; the chip's clock jumps over its sleep) and busy (frames
#     asked back to back; chip time spent awake per wall second);
#   - the CPU share of one core that osci-avr takes while paced to real
#     time: idle (no host on the line; target under 25 %) and with osci in
#     automatic mode on it (which switches the line to 1,000,000 baud and
#     keeps two frames asked for: about 45 frames a second at DIV16);
#   - the time of a reply, paced, from writing the command to the reply's
#     last byte, at 115200 baud and, after BAUD=, at 500000 and 1000000:
#     "OSCI=" (its 47-byte line; mean and worst of 100), and one frame at
#     each timebase: the command's 7 bytes (0.6 ms of line at 115200), the
#     wait for the trigger (a 1 kHz sine crosses within 1 ms), the capture
#     of 800 samples and the 820 bytes of reply (71 ms of line at 115200,
#     8.2 ms at 1000000); and a DC level's untriggered frame, which waits
#     250 ms for a crossing first.
# Needs Xvfb (for osci); starts its own display. The firmware and osci-avr
# must have been built (they are when avr-gcc and simavr are installed).
set -euo pipefail
. "$(dirname "$0")/usage.sh"
want_help "$@"
[ $# -le 1 ] || bad_argument "$2"
[ $# -eq 0 ] || is_count "$1" || bad_argument "$1"
. "$(dirname "$0")/measure_common.sh"

secs="${1:-10}"
ensure_built
avr="$build/osci-avr"
elf="$build/firmware/osci-fw.elf"
if [ ! -x "$avr" ] || [ ! -f "$elf" ]; then
    echo "no $avr or $elf: install gcc-avr, avr-libc and libsimavr-dev (scripts/setup.sh) and build" >&2
    exit 1
fi

now_ns() { date +%s%N; }

# CPU share of one core, in %, of process $1 over $2 seconds.
cpu_share() {
    local a b
    a="$(cpu_ns "$1")"
    sleep "$2"
    b="$(cpu_ns "$1")"
    calc "($b - $a) / 1e7 / $2" 1
}

# open_line: the started osci-avr's line as descriptor 3 (raw already: the
# device side set it so, and nothing here changes it but the rate). The
# open resets the chip, whose firmware starts 1000 ms later, after the time
# a bootloader keeps the line.
open_line() { exec 3<>"$sim_port"; sleep 1.2; }
# line_rate BAUD: BAUD= and its answer, then this end at the new rate (stty
# on the open descriptor: opening the device again would reset the chip).
line_rate() {
    local answer="BAUD=$1"
    printf '%s\n' "$answer" >&3
    head -c $((${#answer} + 2)) <&3 >/dev/null
    stty "$1" <&3
}
close_line() { exec 3<&- 3>&-; }

# ask COMMAND BYTES: sends COMMAND and a line feed, reads BYTES of reply;
# sets reply_ms to the time between the two.
ask() {
    local t0 t1
    t0="$(now_ns)"
    printf '%s\n' "$1" >&3
    head -c "$2" <&3 >/dev/null
    t1="$(now_ns)"
    reply_ms="$(calc "($t1 - $t0) / 1e6" 1)"
}

# osci-avr's own summary at its end: "X s of chip time in Y s (Z times real
# time), P % asleep".
summary() { grep -E 'of chip time in' "$work/sim.err" | tail -n 1; }

echo "== $elf on $avr"
echo "   $(avr-size "$elf" 2>/dev/null | awk 'NR == 2 {print $1 + $2 " bytes of flash, " $2 + $3 " of static RAM"}')"

echo
echo "== speed against real time, unpaced"
start_sim "$avr" "$work/sim.out" "$work/sim.err" --unpaced "$elf"
sleep 2
stop_sim
echo "   asleep: $(summary | sed 's/^osci-avr: //')"

start_sim "$avr" "$work/sim.out" "$work/sim.err" --unpaced --wave sine --freq 1000 "$elf"
open_line
ask "DIV4" 0
t0="$(now_ns)"
frames=0
while [ "$(calc "($(now_ns) - $t0) / 1e9" 1 | cut -d. -f1)" -lt "$secs" ]; do
    ask "GETUP=" 820
    frames=$((frames + 1))
done
close_line
stop_sim
line="$(summary)"
chip="$(echo "$line" | awk '{print $2}')"
wall="$(echo "$line" | awk '{print $8}')"
asleep="$(echo "$line" | sed -E 's/.*, ([0-9.]+) % asleep.*/\1/')"
echo "   busy: $frames frames at 212,000/s in ${wall} s; awake $(calc "$chip * (100 - $asleep) / 100" 3) s of chip time:" \
    "$(calc "$chip * (100 - $asleep) / 100 / $wall" 2) times real time"

echo
echo "== CPU share of osci-avr, paced (% of one core, over $secs s)"
start_sim "$avr" "$work/sim.out" "$work/sim.err" "$elf"
sleep 1
echo "   idle, no host: $(cpu_share "$sim_pid" "$secs") %"
start_xvfb
start_osci "$sim_port"
wait_for "$work/osci.out" 'Test 3v3=' 60
sleep 3  # the first automatic request follows some 1.5 s later
a_osci="$(cpu_ns "$osci_pid")"
share="$(cpu_share "$sim_pid" "$secs")"
b_osci="$(cpu_ns "$osci_pid")"
echo "   osci in automatic mode: $share % (osci itself: $(calc "($b_osci - $a_osci) / 1e7 / $secs" 1) %)"
stop_osci
stop_sim
if grep -q 'behind real time' "$work/sim.err"; then
    echo "   osci-avr fell behind real time:"
    grep 'behind real time' "$work/sim.err" | sed 's/^/     /'
fi

echo
echo "== replies, paced (frames: GETUP=, 1 kHz sine; medians of 5)"
start_sim "$avr" "$work/sim.out" "$work/sim.err" --wave sine --freq 1000 "$elf"
open_line
for rate in 115200 500000 1000000; do
    [ "$rate" = 115200 ] || line_rate "$rate"
    echo "   at $rate baud:"
    sum=0
    max=0
    for _ in $(seq 100); do
        ask "OSCI=" 47
        sum="$(calc "$sum + $reply_ms" 1)"
        max="$(awk "BEGIN {print ($reply_ms > $max) ? $reply_ms : $max}")"
    done
    echo "   OSCI= (47 bytes of reply), 100 times: $(calc "$sum / 100" 1) ms on average, $max ms at most"
    printf '   %-12s %-10s %s\n' "divisor" "samples/s" "reply, ms"
    for c in 128:8880 64:17900 32:35500 16:66000 8:124000 4:212000; do
        n="${c%%:*}"
        ask "DIV$n" 0
        times=()
        for _ in 1 2 3 4 5; do
            ask "GETUP=" 820
            times+=("$reply_ms")
        done
        median="$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)"
        printf '   %-12s %-10s %s\n' "DIV$n" "${c##*:}" "$median"
    done
    ask "DIV16" 0
    [ "$rate" = 115200 ] || line_rate 115200
done
close_line
stop_sim
start_sim "$avr" "$work/sim.out" "$work/sim.err" --wave dc --offset 1.0 "$elf"
open_line
ask "GETUP=" 820
close_line
stop_sim
echo "   DIV16, a DC level (untriggered after the 250 ms wait): $reply_ms ms"
