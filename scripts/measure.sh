#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# measure.sh - what osci and the emulated board cost and how fast they go,
# measured from the outside on the real programs.
#
#   scripts/measure.sh cadence [--check] [SECONDS]
#       frames per second of osci in automatic mode against osci-sim --fast
#       (answers at once, frames with "FIN"), against the protocol's cadence
#       of one frame per 13 main-loop passes of 15 ms (1000 / 195 = 5.13
#       frames/s); the CPU share of osci there and idle with no device
#       (OSCI_PORTS=/nonexistent), and each thread's. Targets: at least
#       98.5 % of the cadence, under 2 % of one core in automatic mode,
#       under 0.5 % idle; --check exits 1 when one is missed. SECONDS: each
#       interval, default 30.
#   scripts/measure.sh frames [SECONDS]
#       frames per second of osci in automatic mode against its own firmware
#       on osci-avr (a sine of 500 Hz) at the start timebase DIV16, beside
#       the GETUP= requests in osci-avr's --log and the frames the firmware
#       sent whole, and osci's CPU share. The line rate is whatever osci and
#       the firmware agree on (115200 until the host asks for more).
#       SECONDS: the interval, default 20.
#   scripts/measure.sh timebases [SECONDS]
#       frames per second that osci draws in automatic mode against its own
#       firmware on osci-avr (a sine of 500 Hz, the trigger at its power-on
#       128,0,250) at each of the six timebases in turn, chosen with the
#       panel's arrows, and osci's CPU share, beside each one's limit: a
#       frame of 800 samples, sent while it is sampled (at DIV4 after it, at
#       the line's rate), then the next rising crossing, a whole number of
#       the sine's 2 ms periods; and no more than one frame a main-loop pass
#       of 15 ms (66.7 a second). SECONDS: each interval, default 10.
#   scripts/measure.sh passes [SECONDS]
#       where the time of a main-loop pass goes, in automatic mode against
#       osci-sim --fast: the program's sleeps traced with perf trace (one
#       event per pass), each pass split into the sleep and the work after
#       it. Needs perf (Debian: linux-perf) and root or
#       perf_event_paranoid <= 1. SECONDS: the trace, default 20.
#   scripts/measure.sh avr [SECONDS]
#       the firmware on osci-avr: the emulator's speed against real time
#       unpaced, asleep and busy; its CPU share paced to real time, idle
#       (target under 25 %) and under osci in automatic mode (2,000,000
#       baud, a streamed frame asked for at a time); the time of a reply paced at 115200,
#       500000, 1000000 and 2000000 baud ("OSCI=", a frame at each timebase,
#       sent after its capture and streamed, and an untriggered frame of a
#       DC level). SECONDS: each CPU share, default 10.
#   scripts/measure.sh stream [SECONDS [RATE [P [BAUD]]]]
#       a gapless stream from its own firmware on osci-avr (a sine of 500 Hz)
#       into osci-capture --mode stream --seconds SECONDS (default 60) at
#       the timebase of RATE samples a second (default 66000), at the
#       fastest line rate the two agree on, into a CSV: the samples written
#       against SECONDS times the device's rate and against osci-avr's own
#       count of the conversions its chip made, the CSV's index checked
#       continuous, the blocks bad and lost as osci-capture counted them,
#       its exit status, the CPU shares of osci-capture and osci-avr, and
#       the most memory osci-capture held.
#       P: osci-avr's --line-errors, each byte's chance of a flipped bit
#       (default 0). BAUD: osci-capture's --max-baud, the fastest line rate
#       it asks for (default: the fastest both take, 2000000).
#   scripts/measure.sh long [DURATION [osci-sim options]]
#       osci in automatic mode against osci-sim for DURATION (seconds, or
#       90s, 10m, 1h; default 10m), a progress line every minute: frames
#       drawn and requests, CPU share, resident memory, open descriptors and
#       threads at the start and at the end. Memory must stay flat (every
#       text surface freed) and the descriptor count must not grow. The
#       simulator's options default to --fast; osci-sim checks them itself.
#   OSCI_BUILD_DIR=build-bench scripts/measure.sh ...   another build folder
#
# Frames are counted as osci draws them (its copies of the scope area to the
# window, measure_common.sh); the GETUP= requests the device got are printed
# beside them. Each measurement starts its own Xvfb display. frames and avr
# need osci-avr and the firmware built (gcc-avr, avr-libc and
# libsimavr-dev). Not part of the test suite.
set -euo pipefail
. "$(dirname "$0")/usage.sh"
want_help "$@"

# at_most_a_count ARGS...: none, or one whole number above 0.
at_most_a_count() {
    [ $# -le 1 ] || bad_argument "$2"
    [ $# -eq 0 ] || is_count "$1" || bad_argument "$1"
}

what="${1:-}"
[ $# -eq 0 ] || shift
check=no
case "$what" in
    cadence)
        if [ "${1:-}" = "--check" ]; then check=yes; shift; fi
        at_most_a_count "$@"
        secs="${1:-30}" ;;
    frames|passes)
        at_most_a_count "$@"
        secs="${1:-20}" ;;
    timebases)
        at_most_a_count "$@"
        secs="${1:-10}" ;;
    avr)
        at_most_a_count "$@"
        secs="${1:-10}" ;;
    stream)
        [ $# -le 4 ] || bad_argument "$5"
        [ $# -lt 1 ] || is_count "$1" || bad_argument "$1"
        [ $# -lt 2 ] || is_count "$2" || bad_argument "$2"
        [ $# -lt 3 ] || [[ "$3" =~ ^(0|1|0?\.[0-9]+)$ ]] || bad_argument "$3"
        secs="${1:-60}"
        stream_rate="${2:-66000}"
        [ $# -lt 4 ] || is_count "$4" || bad_argument "$4"
        line_errors="${3:-0}"
        max_baud="${4:-2000000}" ;;
    long)
        duration="${1:-10m}"
        [ $# -eq 0 ] || shift
        secs="${duration%[hms]}"
        is_count "$secs" || bad_argument "$duration"
        case "$duration" in
            *h) secs=$(( 10#$secs * 3600 )) ;;
            *m) secs=$(( 10#$secs * 60 )) ;;
            *) secs=$(( 10#$secs )) ;;
        esac
        sim_opts=("$@")
        [ ${#sim_opts[@]} -gt 0 ] || sim_opts=(--fast) ;;
    '')
        echo "measure.sh: which measurement: cadence, frames, timebases, passes, avr, stream or long (see --help)" >&2
        exit 2 ;;
    *) bad_argument "$what" ;;
esac
if [ "$what" = passes ]; then
    command -v perf >/dev/null || { echo "perf is not installed (linux-perf)" >&2; exit 2; }
fi
. "$(dirname "$0")/measure_common.sh"

# ---- cadence ---------------------------------------------------------------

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

measure_cadence() {
    ensure_built
    start_xvfb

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
    echo "== targets =="
    target "cadence >= 98.5 %:" "$share" "$share >= 98.5"
    target "CPU auto < 2 %:" "$cpu_auto" "$cpu_auto < 2"
    target "CPU idle < 0.5 %:" "$cpu_idle" "$cpu_idle < 0.5"
    if [ "$check" = yes ] && [ "$missed" = yes ]; then exit 1; fi
}

# target LABEL VALUE CONDITION: prints one line and notes a missed target.
target() {
    local v=met
    if [ "$(awk "BEGIN {print ($3) ? 1 : 0}")" != 1 ]; then v=MISSED; missed=yes; fi
    printf '%-20s %8s %%  %s\n' "$1" "$2" "$v"
}

# ---- frames ----------------------------------------------------------------

# Frames the firmware sent: osci-avr's --log names the bytes of each burst
# of replies ("sent N bytes since T s (chip C s)"; pipelined frames may come
# in one), 820 to a frame.
frames_sent() {
    sed -n 's/.*: sent \([0-9]*\) bytes\( since .*\)\{0,1\}$/\1/p' "$work/sim.err" |
        awk '{n += int($1 / 820)} END {print n + 0}'
}

measure_frames() {
    ensure_built
    need_firmware
    start_avr --log --wave sine --freq 500
    start_drawing "$sim_port" 3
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
}

# ---- timebases -------------------------------------------------------------

# click X Y: a left click at the window's X, Y (its geometry in win_x, win_y).
click() {
    xdotool mousemove $((win_x + $1)) $((win_y + $2)) click 1
    sleep 0.3
}

# limit RATE BAUD: the most frames a second at RATE samples a second: the
# frame's 800 samples (at 212,000 a second also its 820 bytes after them,
# at BAUD), rounded up to the 2 ms periods of the sine whose next rising
# crossing starts the next frame, and at most one a 15 ms pass.
limit() {
    awk -v rate="$1" -v baud="$2" 'BEGIN {
        ms = 800 * 1000 / rate; if (rate > 200000) ms += 820 * 10 * 1000 / baud
        period = 2 * int(ms / 2 + 1); f = 1000 / period; if (f > 1000 / 15) f = 1000 / 15
        printf "%.2f", f }'
}

measure_timebases() {
    command -v xdotool >/dev/null || { echo "measure.sh: xdotool is missing" >&2; exit 2; }
    ensure_built
    need_firmware
    start_avr --log --wave sine --freq 500
    start_drawing "$sim_port" 3
    local win
    win="$(xdotool search --onlyvisible --pid "$osci_pid" 2>/dev/null | head -n 1 || true)"
    [ -n "$win" ] || { echo "measure.sh: osci's window not found" >&2; exit 1; }
    eval "$(xdotool getwindowgeometry --shell "$win" | sed 's/^X=/win_x=/; s/^Y=/win_y=/')"
    local baud
    baud="$(grep -o 'Line at [0-9]* baud' "$work/osci.out" | tail -n 1 | grep -o '[0-9]*')"
    # From DIV16 down to DIV128 by the lower arrow, then up by the upper.
    click 309 395; click 309 395; click 309 395
    echo "== automatic mode, a 500 Hz sine, ${secs} s a timebase, line at ${baud:-115200} baud =="
    printf '%-12s %8s %10s %8s %8s %8s\n' timebase divisor "frames/s" limit "of it" "CPU"
    local i divisors=(128 64 32 16 8 4) rates=(8880 17900 35500 66000 124000 212000)
    for i in 0 1 2 3 4 5; do
        [ "$i" -eq 0 ] || click 309 381
        sleep 2
        t0=$(now_s); f0=$(frames_drawn); c0=$(cpu_ticks "$osci_pid")
        sleep "$secs"
        t1=$(now_s); f1=$(frames_drawn); c1=$(cpu_ticks "$osci_pid")
        span=$(calc "$t1 - $t0" 3)
        fps=$(calc "($f1 - $f0) / $span" 2)
        lim=$(limit "${rates[$i]}" "${baud:-115200}")
        printf '%-12s %8s %10s %8s %7s%% %7s%%\n' "$(calc "${rates[$i]} / 1000" 3) m/s" "DIV${divisors[$i]}" \
            "$fps" "$lim" "$(calc "100 * $fps / $lim" 1)" "$(calc "($c1 - $c0) * 100 / $hz / $span" 2)"
    done
    stop_osci
    stop_sim
}

# ---- passes ----------------------------------------------------------------

# The loop sleeps until a deadline 15 ms after the start of the previous
# pass (an absolute clock_nanosleep, flags 1), so a pass's work shortens the
# sleep after it instead of stretching the pass. A frame takes 13 passes;
# the work after the sleep is nearly nothing in 11 of them, one empty
# reception (the 3 ms read timeout) in one, and the frame's reception (820
# bytes read ahead, the drawing, the flip, and the read timeout that ends
# it, together under 6 ms) in the last.
measure_passes() {
    ensure_built
    start_automatic --fast
    sleep 2
    main_tid=$osci_pid
    timeout -s INT "$secs" perf trace -e clock_nanosleep -p "$osci_pid" -o "$work/trace" 2>"$work/perf.err" || true
    stop_osci
    stop_sim

    # "start duration" of each sleep of the loop: the main thread's sleeps
    # until an absolute deadline. perf names the thread ("osci/1234") only
    # when the process has more than one; a line without a name is the main
    # thread's.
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
}

# ---- avr -------------------------------------------------------------------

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

# The identification line's bytes, "\r\n" and all.
ident_len=72

# Unpaced (--unpaced), asleep means no commands (the chip's clock jumps over
# its sleep) and busy frames asked back to back (chip time spent awake per
# wall second). Paced, osci in automatic mode switches the line to 2,000,000
# baud and keeps a frame asked for: about 66 frames a second at DIV16,
# streamed.
# A reply's time runs from writing the command to the reply's last byte:
# "OSCI=" is its 72-byte line (mean and worst of 100); a frame is the
# command's 7 bytes (0.6 ms of line at 115200), the wait for the trigger (a
# 1 kHz sine crosses within 1 ms), the capture of 800 samples and the 820
# bytes of reply (71 ms of line at 115200, 8.2 ms at 1000000, 4.1 ms at
# 2000000), or streamed (LIVE=1) the bytes while the samples are taken; a DC
# level's untriggered frame waits 250 ms for a crossing first.
measure_avr() {
    ensure_built
    need_firmware
    echo "== $fw on $avr"
    echo "   $(avr-size "$fw" 2>/dev/null | awk 'NR == 2 {print $1 + $2 " bytes of flash, " $2 + $3 " of static RAM"}')"

    echo
    echo "== speed against real time, unpaced"
    start_avr --unpaced
    sleep 2
    stop_sim
    echo "   asleep: $(summary | sed 's/^osci-avr: //')"

    start_avr --unpaced --wave sine --freq 1000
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
    start_avr
    sleep 1
    echo "   idle, no host: $(cpu_share "$sim_pid" "$secs") %"
    start_drawing "$sim_port" 2
    sleep 1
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
    start_avr --wave sine --freq 1000
    open_line
    for rate in 115200 500000 1000000 2000000; do
        [ "$rate" = 115200 ] || line_rate "$rate"
        echo "   at $rate baud:"
        sum=0
        max=0
        for _ in $(seq 100); do
            ask "OSCI=" "$ident_len"
            sum="$(calc "$sum + $reply_ms" 1)"
            max="$(awk "BEGIN {print ($reply_ms > $max) ? $reply_ms : $max}")"
        done
        echo "   OSCI= ($ident_len bytes of reply), 100 times: $(calc "$sum / 100" 1) ms on average, $max ms at most"
        printf '   %-12s %-10s %-22s %s\n' "divisor" "samples/s" "reply, ms: LIVE=0" "LIVE=1 (streamed)"
        for c in 128:8880 64:17900 32:35500 16:66000 8:124000 4:212000; do
            n="${c%%:*}"
            ask "DIV$n" 0
            medians=()
            for live in 0 1; do
                ask "LIVE=$live" 0
                times=()
                for _ in 1 2 3 4 5; do
                    ask "GETUP=" 820
                    times+=("$reply_ms")
                done
                medians+=("$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)")
            done
            ask "LIVE=0" 0
            printf '   %-12s %-10s %-22s %s\n' "DIV$n" "${c##*:}" "${medians[0]}" "${medians[1]}"
        done
        ask "DIV16" 0
        [ "$rate" = 115200 ] || line_rate 115200
    done
    close_line
    stop_sim
    start_avr --wave dc --offset 1.0
    open_line
    ask "GETUP=" 820
    close_line
    stop_sim
    echo "   DIV16, a DC level (untriggered after the 250 ms wait): $reply_ms ms"
}

# ---- stream ----------------------------------------------------------------

# conversions: osci-avr's count of the ADC conversions its chip has made,
# which it writes about once a second (--conversions-file).
conversions() { cat "$work/conversions" 2>/dev/null || echo 0; }

measure_stream() {
    ensure_built
    need_firmware
    local capture="$build/osci-capture" c0 c1 n0 n1 t0 t1 status
    [ -x "$capture" ] || { echo "no $capture: build it" >&2; exit 1; }
    start_avr --wave sine --freq 500 --line-errors "$line_errors" --conversions-file "$work/conversions"
    sleep 1.5
    c0=$(conversions)
    t0=$(now_s)
    # Its CPU time comes from time(1) once it has ended; osci-avr's is read
    # from /proc while it runs.
    /usr/bin/time -f '%U %S %M' -o "$work/capture.time" \
        "$capture" --port "$sim_port" --mode stream --timebase "$stream_rate" --seconds "$secs" \
        --max-baud "$max_baud" --output "$work/stream.csv" 2>"$work/capture.err" &
    local pid=$!
    sleep 3
    n0=$(cpu_ns "$sim_pid"); local a0; a0=$(now_s)
    status=0
    wait "$pid" || status=$?
    n1=$(cpu_ns "$sim_pid"); local a1; a1=$(now_s)
    t1=$(now_s)
    sleep 2
    c1=$(conversions)
    stop_sim
    local span cpu
    span=$(calc "$t1 - $t0" 1)
    cpu=$(tail -n 1 "$work/capture.time" | awk '{print $1 + $2}')  # after time's note of a status
    echo "== a stream of ${secs} s at ${stream_rate} samples/s, line errors ${line_errors}, on $sim_port"
    grep -m 1 -i 'line at\|baud' "$work/capture.err" || true
    grep -m 1 '^# ' "$work/stream.csv" >/dev/null || { echo "no CSV written:" >&2; cat "$work/capture.err" >&2; exit 1; }
    # The CSV's rows: their count, and every jump of the index, which the
    # comment line before it must explain.
    local streamed
    streamed=$(sed -n 's/^# blocks_streamed: \([0-9]*\)$/\1/p' "$work/stream.csv")
    awk -F, -v conv=$(( c1 - c0 )) -v streamed="${streamed:-0}" '
        /^# lost: / { noted++; next }
        /^#/ { next }
        !header { header = 1; next }
        { if (rows && $1 != last + 1) { gaps++; missing += $1 - last - 1 }
          last = $1; rows++ }
        END {
            printf "samples written:   %d (index 0..%d, %d jumps, %d samples missing; %d loss lines)\n", rows, last, gaps, missing, noted
            printf "osci-avr conversions during the run: %d, %d beyond the %d blocks the device streamed\n", conv, conv - streamed * 128, streamed
            printf "  (the chip starts on the port open: 1; the reference test: 8; the end of the stream waits for 1;\n   1 more when osci-avr started after the first count)\n"
        }' "$work/stream.csv"
    grep -E '^# (rate|samples|blocks)' "$work/stream.csv" || true
    echo "exit status:       $status"
    echo "wall time:         $span s"
    echo "CPU of osci-capture: $(calc "$cpu * 100 / $span" 2) % of one core ($cpu s)," \
         "its resident memory at most $(tail -n 1 "$work/capture.time" | awk '{print $3}') kB"
    echo "CPU of osci-avr:   $(calc "($n1 - $n0) / 1e7 / ($a1 - $a0)" 1) % of one core"
}

# ---- long ------------------------------------------------------------------

measure_long() {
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
    # The program's own diagnostics of failed reads and writes start with
    # "Error"; the sound library's start-up complaints on a machine without a
    # sound card are not counted.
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
}

"measure_$what"
exit 0
