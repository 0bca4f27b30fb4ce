#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds osci, osci-capture and osci-sim into build/ (or the
# folder given), RelWithDebInfo; also osci-avr where simavr is installed, the
# firmware image where avr-gcc is, and the test suite unless -DOSCI_TESTS=OFF.
#   scripts/build.sh [DIR] [-DNAME=VALUE ...]   CMake settings after the folder
set -euo pipefail
. "$(dirname "$0")/usage.sh"
want_help "$@"
case "${1:-}" in -*) bad_argument "$1" ;; esac
for a in "${@:2}"; do
    case "$a" in -D?*) ;; *) bad_argument "$a" ;; esac
done
here="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$here/build}"
shift || true
cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
