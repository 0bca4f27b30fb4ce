#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds and runs every test: the suite in a normal build, the fuzz
# targets for 30 s each, then the whole suite again built with
# AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer (any report
# fails). The builds are the tests' own, build-test/ and build-test-asan/, so
# that a test run leaves build/ (run.sh, build.sh, flash.sh) as it was.
# Tests of the real window run on an Xvfb display that this script starts and
# stops; drawing tests use SDL's dummy driver and need no display.
set -euo pipefail
. "$(dirname "$0")/usage.sh"
want_help "$@"
[ $# -eq 0 ] || bad_argument "$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh" --test

jobs="$(nproc)"

# A display of our own, whatever DISPLAY says.
. "$here/scripts/common.sh"
trap 'stop_pid "$xvfb_pid"' EXIT
start_xvfb
export OSCI_REQUIRE_DISPLAY=1
# setup.sh installed simavr and avr-gcc: the firmware's tests must run.
export OSCI_REQUIRE_FIRMWARE=1
# and sigrok-cli, which reads the saved session files back.
export OSCI_REQUIRE_SIGROK_CLI=1

run_suite() {
    local dir="$1"; shift
    cmake -S "$here" -B "$dir" -DOSCI_TESTS=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

echo "== test suite =="
run_suite "$here/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== fuzz targets, 30 s each =="
bash "$here/scripts/fuzz.sh" 30
echo "== test suite with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer =="
# Leaks count too; tests/lsan.supp suppresses only leaks inside the simavr and
# X libraries themselves (their own allocations that they never free).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_suite "$here/build-test-asan" -DCMAKE_BUILD_TYPE=Debug -DOSCI_SANITIZE=ON
echo "== the Debian package, checked and installed in a fresh root of this release =="
bash "$here/scripts/check_package.sh"
