#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what osci needs on Debian or Ubuntu, skipping what is there.
#   scripts/setup.sh          what building and running need
#   scripts/setup.sh --test   also what the test suite needs
set -euo pipefail
. "$(dirname "$0")/usage.sh"
want_help "$@"
[ $# -le 1 ] || bad_argument "$2"
case "${1:---test}" in --test) ;; *) bad_argument "$1" ;; esac

want=(g++ make cmake pkg-config fonts-dejavu-core libx11-dev)
# The device's firmware (avr-gcc) and osci-avr, which runs it on an emulated
# chip: the run command's --firmware and the firmware tests need both.
want+=(gcc-avr binutils-avr avr-libc libsimavr-dev)
# The sigrok session file that key s writes is a zip archive made by libzip.
want+=(libzip-dev)
# The spectrum view's transform is FFTW's (fftw3, double precision).
want+=(libfftw3-dev)
# SDL 1.2 itself, or the compatibility layer newer releases ship in its place
# under the same pkg-config name.
sdl_pkgs=(libsdl1.2-dev libsdl-ttf2.0-dev libsdl-image1.2-dev)
test_pkgs=(libgtest-dev xvfb xdotool libx11-dev x11-utils clang libclang-rt-dev
           libbenchmark-dev procps sigrok-cli python3)

if [ "${1:-}" = "--test" ]; then
    want+=("${test_pkgs[@]}")
fi

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
for p in "${want[@]}"; do
    installed "$p" || missing+=("$p")
done
sdl_ok=yes
for p in "${sdl_pkgs[@]}"; do
    installed "$p" || sdl_ok=no
done
# A machine with the compatibility layer already installed keeps it.
if [ "$sdl_ok" = no ] && installed libsdl1.2-compat-dev; then
    sdl_ok=yes
    for p in libsdl-ttf2.0-dev libsdl-image1.2-dev; do
        installed "$p" || missing+=("$p")
    done
fi

if [ ${#missing[@]} -eq 0 ] && [ "$sdl_ok" = yes ]; then
    exit 0
fi

export DEBIAN_FRONTEND=noninteractive
as_root apt-get update -q
if [ "$sdl_ok" = no ]; then
    if apt-cache show libsdl1.2-dev >/dev/null 2>&1 \
        && [ -n "$(apt-cache policy libsdl1.2-dev | sed -n 's/ *Candidate: //p' | grep -v none)" ]; then
        missing+=("${sdl_pkgs[@]}")
    else
        missing+=(libsdl1.2-compat-dev libsdl-ttf2.0-dev libsdl-image1.2-dev)
    fi
fi
echo "Installing: ${missing[*]}"
as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
