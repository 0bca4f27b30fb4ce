#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the firmware image if needed and writes it with osci-flash (avrdude,
# through the board's bootloader) to an ATmega328P board at 16 MHz.
#   scripts/flash.sh [--board B] [--dry-run] PORT
#     PORT        the board's serial device, e.g. /dev/ttyACM0 or /dev/ttyUSB0
#     --board B   uno (default), nano (current bootloader), nano-old (the
#                 old bootloader, as on many clones) or pro-mini (5 V, 16 MHz)
#     --dry-run   build and print the avrdude command without running it
# For a checkout: missing tools (gcc-avr, avr-libc, binutils-avr, avrdude)
# are installed with apt-get, through sudo when you are not root. The
# installed package has the image built and the command osci-flash, which
# installs nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/scripts/usage.sh"

board=uno
dry=no
port=""
while [ $# -gt 0 ]; do
    case "$1" in
        --board) [ $# -ge 2 ] || { usage_text >&2; exit 2; }; board="$2"; shift 2 ;;
        --board=*) board="${1#--board=}"; shift ;;
        --dry-run) dry=yes; shift ;;
        -h|--help) usage_text; exit 0 ;;
        -*) bad_argument "$1" ;;
        *) [ -z "$port" ] || bad_argument "$1"; port="$1"; shift ;;
    esac
done
if [ -z "$port" ]; then
    usage_text >&2
    exit 2
fi
case "$board" in
    uno|nano|nano-old|pro-mini) ;;
    *) echo "flash.sh: unknown board '$board' (uno, nano, nano-old or pro-mini)" >&2; exit 2 ;;
esac

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# The image is built by the project's CMake build, which needs what
# setup.sh installs, and the AVR tool chain.
bash "$here/scripts/setup.sh"
missing=()
for p in gcc-avr avr-libc binutils-avr avrdude; do
    installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] && command -v dpkg-query >/dev/null; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -q
    as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

build="$here/build"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -DOSCI_TESTS=OFF >/dev/null
elif ! grep -q '^AVR_GCC:FILEPATH=/' "$build/CMakeCache.txt"; then
    # configured before avr-gcc was there: look for it again
    cmake -U AVR_GCC -U AVR_OBJCOPY -U AVR_SIZE "$build" >/dev/null
fi
cmake --build "$build" --target osci-fw

args=(--board "$board" --hex "$build/firmware/osci-fw.hex")
[ "$dry" = no ] || args+=(--dry-run)
exec bash "$here/scripts/osci-flash" "${args[@]}" "$port"
