#!/bin/bash
# Sets up, builds and starts osci.
#   scripts/run.sh [simulator options]   against the device simulator
#   scripts/run.sh --device              against a real device on a serial port
#   scripts/run.sh --firmware [options]  against the device's firmware on an
#                                        emulated chip (osci-avr; its signal
#                                        options: --firmware --help)
# The simulator's options (scripts/run.sh --help lists them) choose the signal
# and its faults, e.g. scripts/run.sh --wave square --freq 50.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" "$here/build" -DOSCI_TESTS=OFF
cd "$here/build"   # osci opens setam.ttf from its working directory

if [ "${1:-}" = "--device" ]; then
    exec ./osci
fi
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
    exec ./osci-sim --help
fi

out="$(mktemp)"
. "$here/scripts/common.sh"
trap 'stop_pid "$sim_pid"; rm -f "$out"' EXIT
if [ "${1:-}" = "--firmware" ]; then
    shift
    if [ ! -x ./osci-avr ] || [ ! -f firmware/osci-fw.elf ]; then
        echo "osci-avr or the firmware was not built (see the build's messages)" >&2
        exit 1
    fi
    if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
        exec ./osci-avr --help
    fi
    start_sim ./osci-avr "$out" osci-avr.log "$@" firmware/osci-fw.elf
    echo "Emulated board on $sim_port (its notes: build/osci-avr.log)"
else
    # The simulator logs every command it answers; keep that out of the way
    # of the program's own lines.
    start_sim ./osci-sim "$out" osci-sim.log "$@"
    echo "Simulated device on $sim_port (its log: build/osci-sim.log)"
fi
status=0
OSCI_PORTS="$sim_port" ./osci || status=$?
exit "$status"
