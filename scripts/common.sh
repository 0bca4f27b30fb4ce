#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# common.sh - what the scripts that run the real program share: a private
# Xvfb display and the device simulator on a pseudo-terminal.
#
# Sourced, not run:  . "$(dirname "$0")/common.sh"
#   start_xvfb                    sets DISPLAY and xvfb_pid
#   start_sim SIM OUT ERR ARGS... starts the simulator SIM (osci-sim, or
#                                 osci-avr with its firmware) with ARGS, its
#                                 stdout to OUT and stderr to ERR; sets
#                                 sim_pid and sim_port (its first line)
#   stop_pid PID                  ends a process started here, waits for it
# The caller's EXIT trap stops what was started (stop_pid "$xvfb_pid" ...).

xvfb_pid=""
sim_pid=""
sim_port=""

stop_pid() {
    [ -n "${1:-}" ] || return 0
    kill -TERM "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# Xvfb picks a free display number itself and writes it once it accepts
# connections. -noreset: the server would otherwise reset when its last
# client leaves and refuse the next program that connects meanwhile.
start_xvfb() {
    local d
    d="$(mktemp -d)"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$d/display" >"$d/log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 200); do
        [ -s "$d/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done
    if [ ! -s "$d/display" ]; then
        echo "Xvfb did not start" >&2
        cat "$d/log" >&2
        rm -rf "$d"
        exit 1
    fi
    DISPLAY=":$(head -n 1 "$d/display")"
    export DISPLAY
    rm -rf "$d"
}

start_sim() {
    local sim="$1" out="$2" err="$3"
    shift 3
    : >"$out"
    "$sim" "$@" >"$out" 2>"$err" &
    sim_pid=$!
    for _ in $(seq 200); do
        [ -s "$out" ] && break
        kill -0 "$sim_pid" 2>/dev/null || break
        sleep 0.05
    done
    sim_port="$(head -n 1 "$out")"
    if [ -z "$sim_port" ]; then
        echo "$(basename "$sim") did not start" >&2
        cat "$err" >&2
        exit 1
    fi
}
