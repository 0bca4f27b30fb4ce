#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds and starts osci.
#   scripts/run.sh [simulator options]   against the device simulator
#   scripts/run.sh --device              against a real device on a serial port
#   scripts/run.sh --firmware [options]  against the device's firmware on an
#                                        emulated chip (osci-avr; its signal
#                                        options: --firmware --help)
# The simulator's options choose the signal and its faults, e.g.
# scripts/run.sh --wave square --freq 50; --help lists them once osci-sim
# has been built. The options are checked before anything is installed or
# built; their values are checked by the simulator when it starts. osci runs
# in the current folder: key s saves its frames there.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/scripts/usage.sh"

# The options of osci-sim and osci-avr, those that take a value marked with
# "=" (as their --help names them; tests/test_scripts.cpp keeps the lists
# and the programs' texts alike).
signal_opts="--wave= --freq= --amplitude= --offset= --link="
sim_opts="$signal_opts --reference= --fast --seed= --no-end-mark --silent --frame-delay="
sim_opts+=" --ident-garbage --flood= --random --exit-after= --scenario= --reference-bytes="
avr_opts="$signal_opts --wave2= --freq2= --amplitude2= --offset2= --phase2= --noise= --reference-volts= --no-reset --line-errors= --seed= --log --unpaced --conversions-file="

# check_options LIST ARGS...: every argument a name of LIST, given its value
# (the next argument, or after "=" in the same one) where it takes one.
check_options() {
    local list=" $1 " a name
    shift
    while [ $# -gt 0 ]; do
        a="$1"
        name="${a%%=*}"
        case "$list" in
            *" $name= "*)
                if [ "$a" = "$name" ]; then
                    [ $# -ge 2 ] || { echo "run.sh: $name needs a value (see --help)" >&2; exit 2; }
                    shift
                fi ;;
            *" $a "*) ;;
            *) bad_argument "$a" ;;
        esac
        shift
    done
}

# help [PROGRAM]: this usage, then the options of the built PROGRAM.
help() {
    usage_text
    [ -n "${1:-}" ] || exit 0
    echo
    if [ -x "$here/build/$1" ]; then
        echo "The options of $1 (build/$1 --help):"
        "$here/build/$1" --help
    else
        echo "$1 is not built yet: its options are listed here once it is."
    fi
    exit 0
}

mode=sim
case "${1:-}" in
    --device) mode=device; shift ;;
    --firmware) mode=firmware; shift ;;
esac
for a in "$@"; do
    case "$a" in
        -h|--help)
            case "$mode" in
                device) help ;;
                firmware) help osci-avr ;;
                sim) help osci-sim ;;
            esac ;;
    esac
done
case "$mode" in
    device) [ $# -eq 0 ] || bad_argument "$1" ;;
    firmware) check_options "$avr_opts" "$@" ;;
    sim) check_options "$sim_opts" "$@" ;;
esac

bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" "$here/build" -DOSCI_TESTS=OFF
# osci runs in the folder run.sh was started from, so that the frames that
# key s saves land there (osci finds its font beside its binary).
b="$here/build"

if [ "$mode" = device ]; then
    exec "$b/osci"
fi

out="$(mktemp)"
. "$here/scripts/common.sh"
trap 'stop_pid "$sim_pid"; rm -f "$out"' EXIT
if [ "$mode" = firmware ]; then
    if [ ! -x "$b/osci-avr" ] || [ ! -f "$b/firmware/osci-fw.elf" ]; then
        echo "osci-avr or the firmware was not built (see the build's messages)" >&2
        exit 1
    fi
    start_sim "$b/osci-avr" "$out" "$b/osci-avr.log" "$@" "$b/firmware/osci-fw.elf"
    echo "Emulated board on $sim_port (its notes: build/osci-avr.log)"
else
    # The simulator logs every command it answers; keep that out of the way
    # of the program's own lines.
    start_sim "$b/osci-sim" "$out" "$b/osci-sim.log" "$@"
    echo "Simulated device on $sim_port (its log: build/osci-sim.log)"
fi
status=0
OSCI_PORTS="$sim_port" "$b/osci" || status=$?
exit "$status"
