#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the firmware image if needed and writes it with avrdude, through
# the board's bootloader, to an ATmega328P board at 16 MHz on a serial port.
#   scripts/flash.sh [--board B] [--dry-run] PORT
#     PORT        the board's serial device, e.g. /dev/ttyACM0 or /dev/ttyUSB0
#     --board B   uno (default), nano (current bootloader), nano-old (the
#                 old bootloader, as on many clones) or pro-mini (5 V, 16 MHz)
#     --dry-run   build and print the avrdude command without running it
# Missing tools (gcc-avr, avr-libc, binutils-avr, avrdude) are installed with
# apt-get, through sudo when you are not root. Installed (by the package, in
# /usr/share/osci) it writes the image osci-fw.hex beside it and needs only
# avrdude.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
beside="$(cd "$(dirname "$0")" && pwd)/osci-fw.hex"

# usage.sh lies beside this script, in scripts/ and where it is installed.
. "$(dirname "$0")/usage.sh"
usage() { usage_text; }

board=uno
dry=no
port=""
while [ $# -gt 0 ]; do
    case "$1" in
        --board) [ $# -ge 2 ] || { usage >&2; exit 2; }; board="$2"; shift 2 ;;
        --board=*) board="${1#--board=}"; shift ;;
        --dry-run) dry=yes; shift ;;
        -h|--help) usage; exit 0 ;;
        -*) bad_argument "$1" ;;
        *) [ -z "$port" ] || bad_argument "$1"; port="$1"; shift ;;
    esac
done
if [ -z "$port" ]; then
    usage >&2
    exit 2
fi
# The bootloaders' line rates: the Uno's and the current Nano's run at
# 115200, the old Nano's and the Pro Mini's at 57600.
case "$board" in
    uno|nano) baud=115200 ;;
    nano-old|pro-mini) baud=57600 ;;
    *) echo "flash.sh: unknown board '$board' (uno, nano, nano-old or pro-mini)" >&2; exit 2 ;;
esac

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# The image is built by the project's CMake build, which needs what
# setup.sh installs, and the AVR tool chain; an installed copy has it ready.
if [ -f "$beside" ]; then
    tools=(avrdude)
else
    bash "$here/scripts/setup.sh"
    tools=(gcc-avr avr-libc binutils-avr avrdude)
fi
missing=()
for p in "${tools[@]}"; do
    installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] && command -v dpkg-query >/dev/null; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -q
    as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ -f "$beside" ]; then
    hex="$beside"
else
    build="$here/build"
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$here" -B "$build" -DOSCI_TESTS=OFF >/dev/null
    elif ! grep -q '^AVR_GCC:FILEPATH=/' "$build/CMakeCache.txt"; then
        # configured before avr-gcc was there: look for it again
        cmake -U AVR_GCC -U AVR_OBJCOPY -U AVR_SIZE "$build" >/dev/null
    fi
    cmake --build "$build" --target osci-fw
    hex="$build/firmware/osci-fw.hex"
fi

# -D: the bootloader writes pages without a chip erase.
cmd=(avrdude -p atmega328p -c arduino -P "$port" -b "$baud" -D -U "flash:w:$hex:i")
if [ "$dry" = yes ]; then
    echo "${cmd[*]}"
    exit 0
fi
if [ ! -e "$port" ]; then
    echo "flash.sh: no such port $port (is the board plugged in?)" >&2
    exit 1
fi
if [ ! -w "$port" ]; then
    echo "flash.sh: $port is not writable: add your user to its group (dialout on Debian) and log in again" >&2
    exit 1
fi
exec "${cmd[@]}"
