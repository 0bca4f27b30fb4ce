#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes docs/screenshot.png: osci drawing the simulator's default signal.
#   scripts/screenshot.sh [output.png] [simulator options]
# Builds osci and osci-sim if needed, runs both on a private Xvfb display,
# takes a picture of the 800x600 window once traces are being drawn, then
# ends osci with Escape and stops everything it started. OSCI_BUILD names
# another build folder than build/.
set -euo pipefail
. "$(dirname "$0")/usage.sh"
want_help "$@"
case "${1:-x.png}" in *.png) ;; *) bad_argument "$1" ;; esac
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${OSCI_BUILD:-$here/build}"
out="${1:-$here/docs/screenshot.png}"
shift || true
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac

for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is missing (xvfb, xdotool, imagemagick)" >&2; exit 1; }
done

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build"
fi
cmake --build "$build" --target osci osci-sim -j "$(nproc)"

tmp="$(mktemp -d)"
. "$here/scripts/common.sh"
osci_pid=""
cleanup() {
    stop_pid "$osci_pid"
    stop_pid "$sim_pid"
    stop_pid "$xvfb_pid"
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# wait_for TENTHS COMMAND...: waits up to TENTHS tenths of a second for
# COMMAND to succeed.
wait_for() {
    local tenths="$1"
    shift
    for _ in $(seq "$tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
gone() { ! kill -0 "$1" 2>/dev/null; }
connected() { grep -q 'Test 3v3=' "$tmp/osci.out"; }
osci_ready() { connected || gone "$osci_pid"; }

start_xvfb
start_sim "$build/osci-sim" "$tmp/sim.out" "$tmp/sim.log" --fast "$@"
port="$sim_port"

# osci finds its font in its working directory.
(cd "$build" && exec env OSCI_PORTS="$port" ./osci --no-config) >"$tmp/osci.out" 2>"$tmp/osci.log" &
osci_pid=$!
if ! wait_for 300 osci_ready || ! connected; then
    echo "screenshot.sh: osci did not connect to the simulator" >&2
    cat "$tmp/osci.out" "$tmp/osci.log" >&2
    exit 1
fi
# The first frame is requested about 1.5 s after the reference test; give
# the trace a few frames more.
if wait_for 60 gone "$osci_pid"; then
    echo "screenshot.sh: osci ended early" >&2
    cat "$tmp/osci.out" >&2
    exit 1
fi

# Without a window manager the window sits at (0, 0); ask X where it is all
# the same.
x=0 y=0
win="$(xdotool search --onlyvisible --pid "$osci_pid" 2>/dev/null | head -n 1 || true)"
if [ -n "$win" ]; then
    eval "$(xdotool getwindowgeometry --shell "$win")"
    x="${X:-0}" y="${Y:-0}"
fi
mkdir -p "$(dirname "$out")"
import -window root -crop "800x600+$x+$y" +repage "$out"
# A picture without the red trace in the scope area is no use.
red="$(convert "$out" -crop 770x256+30+4 +repage -fill black +opaque 'rgb(255,0,0)' \
    -fill white -opaque 'rgb(255,0,0)' -format '%[fx:mean>0.001]' info:)"
[ "$red" = 1 ] || { echo "screenshot.sh: no trace in $out" >&2; exit 1; }
echo "Wrote $out"

# End osci as a user would: pointer into the window, then Escape.
xdotool mousemove $((x + 400)) $((y + 135))
xdotool key Escape
if wait_for 100 gone "$osci_pid"; then
    status=0
    wait "$osci_pid" || status=$?
    osci_pid=""
    [ "$status" -eq 0 ] || { echo "screenshot.sh: osci ended with status $status" >&2; exit 1; }
else
    echo "screenshot.sh: osci did not end on Escape" >&2
    exit 1
fi
