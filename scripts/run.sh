#!/bin/bash
# Sets up, builds and starts osci.
#   scripts/run.sh [simulator options]   against the device simulator
#   scripts/run.sh --device              against a real device on a serial port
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
if [ "${1:-}" = "--help" ]; then
    exec ./osci-sim --help
fi

out="$(mktemp)"
# The simulator logs every command it answers; keep that out of the way of
# the program's own lines.
./osci-sim "$@" >"$out" 2>osci-sim.log &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; rm -f "$out"' EXIT
# The simulator prints its device path as its first line.
for _ in $(seq 100); do
    [ -s "$out" ] && break
    kill -0 "$sim" 2>/dev/null || { echo "osci-sim did not start" >&2; exit 1; }
    sleep 0.05
done
port="$(head -n 1 "$out")"
echo "Simulated device on $port (its log: build/osci-sim.log)"
status=0
OSCI_PORTS="$port" ./osci || status=$?
exit "$status"
