#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of osci: osci_<version>_<arch>.deb.
#   scripts/package.sh
# Installs what is missing (what setup.sh installs, dpkg-dev, whose
# dpkg-shlibdeps computes the package's Depends from its binaries, and file,
# with which CPack finds the binaries among the files), builds
# in Release for /usr in build-package/, and makes the package there with
# CPack. Its path is the last line printed. The package holds osci,
# osci-capture and osci-sim, their manual pages, the desktop entry and icon,
# the firmware image and the script that flashes it (in /usr/share/osci);
# not osci-avr, which needs the simavr library.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

. "$here/scripts/usage.sh"
want_help "$@"
[ $# -eq 0 ] || bad_argument "$1"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

bash "$here/scripts/setup.sh"
missing=()
for p in dpkg-dev file; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -q
    as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

build="$here/build-package"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DOSCI_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
# The image and the flashing script belong in the package: a build without
# avr-gcc would leave them out without a word.
if ! grep -q '^AVR_GCC:FILEPATH=/' "$build/CMakeCache.txt"; then
    echo "package.sh: avr-gcc not found: the package needs the firmware image" >&2
    exit 1
fi
rm -f "$build"/osci_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/osci_*.deb)"
echo "$deb"
