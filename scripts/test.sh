#!/bin/bash
# Sets up, builds and runs every test: the suite in a normal build, the fuzz
# targets for 30 s each, then the whole suite again built with
# AddressSanitizer and UndefinedBehaviorSanitizer (any report fails).
# Tests of the real window run on an Xvfb display that this script starts and
# stops; drawing tests use SDL's dummy driver and need no display.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh" --test

jobs="$(nproc)"

# A display of our own, whatever DISPLAY says.
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { disp=$n; break; }
done
Xvfb ":$disp" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$disp" ] && break
    sleep 0.05
done
export DISPLAY=":$disp"
export OSCI_REQUIRE_DISPLAY=1

run_suite() {
    local dir="$1"; shift
    cmake -S "$here" -B "$dir" -DOSCI_TESTS=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

echo "== test suite =="
run_suite "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== fuzz targets, 30 s each =="
bash "$here/scripts/fuzz.sh" 30
echo "== test suite with AddressSanitizer and UndefinedBehaviorSanitizer =="
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_suite "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DOSCI_SANITIZE=ON
