#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian package: its contents, then its install in a fresh root
# of the Debian release it was built for, as a user would do it.
#   scripts/check_package.sh [--suite SUITE] [DEB]
# Without DEB it makes the package with scripts/package.sh (which runs
# lintian --pedantic on it). SUITE, bookworm or trixie, is the release DEB
# was built on: this machine's by default. The contents: every file the
# package must hold (and not osci-avr), the font a link to fonts-dejavu-core's,
# and, on a machine of SUITE, the unpacked programs run. The install: apt-get
# install ./osci_*.deb, which fetches its Depends, in a debootstrap
# --variant=minbase of SUITE; there osci --version, osci-capture --help,
# osci-flash --dry-run, one frame from osci-sim taken by osci-capture, and
# osci started from /tmp on SDL's dummy driver, finding its font and the
# simulated device. The root is made once and kept as a tarball in
# /var/cache/osci-roots/; every run unpacks a copy of its own. Needs root
# (or sudo); without debootstrap the install is left out, with a line that
# says so.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

. "$here/scripts/usage.sh"
want_help "$@"
host_suite="$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")"
suite="$host_suite"
deb=""
while [ $# -gt 0 ]; do
    case "$1" in
        --suite)
            [ $# -ge 2 ] || { echo "check_package.sh: --suite needs bookworm or trixie" >&2; exit 2; }
            case "$2" in bookworm|trixie) suite="$2" ;; *) bad_argument "$2" ;; esac
            shift ;;
        -*) bad_argument "$1" ;;
        *) [ -z "$deb" ] || bad_argument "$1"; deb="$1" ;;
    esac
    shift
done

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
export PATH="$PATH:/usr/sbin:/sbin"

if [ -z "$deb" ]; then
    deb="$(bash "$here/scripts/package.sh" | tail -n 1)"
fi
[ -f "$deb" ] || { echo "check_package.sh: no package $deb" >&2; exit 1; }
deb="$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"
name="$(basename "$deb")"
version="$(dpkg-deb -f "$deb" Version)"
# The programs say the upstream version: 0.1 of the package 0.1~dev.
program_version="${version%%[~-]*}"
# The avrdude command that the installed osci-flash prints for a Uno.
flash_cmd="avrdude -p atmega328p -c arduino -P /dev/ttyACM0 -b 115200 -D -U flash:w:/usr/share/osci/osci-fw.hex:i"

# --- the contents, wherever this runs -------------------------------------
# The second run, under sudo for the install, has checked them already.
if [ "${OSCI_PACKAGE_CONTENTS_CHECKED:-}" != "$deb" ]; then
    fail=0
    listing="$(dpkg-deb -c "$deb" | awk '{print substr($1, 1, 10), $6, $7, $8}')"
    for f in /usr/bin/osci /usr/bin/osci-capture /usr/bin/osci-sim /usr/bin/osci-flash \
        /usr/share/man/man1/osci.1.gz /usr/share/man/man1/osci-capture.1.gz \
        /usr/share/man/man1/osci-sim.1.gz /usr/share/man/man1/osci-flash.1.gz \
        /usr/share/applications/org.osci.osci.desktop \
        /usr/share/metainfo/org.osci.osci.metainfo.xml \
        /usr/share/icons/hicolor/scalable/apps/osci.svg /usr/share/osci/osci-fw.hex \
        /usr/share/doc/osci/copyright /usr/share/doc/osci/changelog.gz \
        /usr/share/doc/osci/README.md.gz; do
        printf '%s\n' "$listing" | grep -q " \.$f\( \|\$\)" ||
            { echo "check_package.sh: $name lacks $f" >&2; fail=1; }
    done
    for f in /usr/bin/osci /usr/bin/osci-capture /usr/bin/osci-sim /usr/bin/osci-flash; do
        printf '%s\n' "$listing" | grep -q "^-rwxr-xr-x \.$f " ||
            { echo "check_package.sh: $f is not executable in $name" >&2; fail=1; }
    done
    # The font is fonts-dejavu-core's, by a link: no copy of it.
    printf '%s\n' "$listing" |
        grep -q '^lrwxrwxrwx ./usr/share/osci/setam.ttf -> ../fonts/truetype/dejavu/DejaVuSans.ttf$' ||
        { echo "check_package.sh: /usr/share/osci/setam.ttf is no link to DejaVu Sans in $name" >&2; fail=1; }
    if printf '%s\n' "$listing" | grep -q "osci-avr"; then
        echo "check_package.sh: $name holds osci-avr, which needs the simavr library" >&2
        fail=1
    fi
    if printf '%s\n' "$listing" | grep -v '^l' | grep -q '\.ttf '; then
        echo "check_package.sh: $name holds a copy of a font" >&2
        fail=1
    fi
    for field in "Depends: libsdl" "Depends: fonts-dejavu-core" "Recommends: avrdude"; do
        dpkg-deb -f "$deb" "${field%%: *}" | grep -q "${field#*: }" ||
            { echo "check_package.sh: $name's ${field%%: *} lack ${field#*: }: '$(dpkg-deb -f "$deb" "${field%%: *}")'" >&2; fail=1; }
    done

    # The unpacked package's programs run here when this machine is of the
    # release they were built for.
    if [ "$suite" = "$host_suite" ]; then
        unpacked="$(mktemp -d /tmp/osci-deb.XXXXXX)"
        trap 'rm -rf "$unpacked"' EXIT
        dpkg-deb -x "$deb" "$unpacked"
        for f in "$unpacked"/usr/share/man/man1/*.gz "$unpacked"/usr/share/doc/osci/changelog.gz; do
            gzip -t "$f" || { echo "check_package.sh: $f is not gzip" >&2; fail=1; }
        done
        got="$("$unpacked/usr/bin/osci" --version 2>&1)" || fail=1
        [ "$got" = "osci $program_version" ] ||
            { echo "check_package.sh: the unpacked osci --version says '$got'" >&2; fail=1; }
        got="$("$unpacked/usr/bin/osci-flash" --dry-run /dev/ttyACM0 2>&1)" || fail=1
        [ "$got" = "${flash_cmd//\/usr\/share\/osci/$unpacked/usr/share/osci}" ] ||
            { printf 'check_package.sh: the unpacked osci-flash --dry-run says:\n%s\n' "$got" >&2; fail=1; }
        rm -rf "$unpacked"
        trap - EXIT
    fi
    if [ "$fail" -ne 0 ]; then
        echo "check_package.sh: $name is not sound" >&2
        exit 1
    fi
    echo "$name holds what it must$([ "$suite" = "$host_suite" ] && echo ", its programs run")"
fi

# --- the install in a fresh root of its release --------------------------
case "$suite" in
    bookworm|trixie) ;;
    *) echo "check_package.sh: this machine is no Debian 12 or 13: say which release built $name with --suite"
       exit 0 ;;
esac
if ! command -v debootstrap >/dev/null; then
    echo "check_package.sh: debootstrap is not installed: the package's install in a fresh root is not checked"
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    exec sudo OSCI_PACKAGE_CONTENTS_CHECKED="$deb" OSCI_ROOT_CACHE="${OSCI_ROOT_CACHE:-}" \
        OSCI_MIRROR="${OSCI_MIRROR:-}" bash "$0" --suite "$suite" "$deb"
fi

. "$here/scripts/root_common.sh"
root=""
cleanup() {
    [ -n "$root" ] || return 0
    root_stop "$root"
    root_umount
    # Only once nothing is mounted in it any more.
    if grep -q " $root/" /proc/mounts; then
        echo "check_package.sh: something is still mounted in $root: left in place" >&2
    else
        rm -rf --one-file-system "$root"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

root="$(mktemp -d "${OSCI_ROOT_WORK:-/var/tmp}/osci-package-root.XXXXXX")"
root_make "$suite" "$root" || exit 1
root_mount "$root" "$suite" || { echo "check_package.sh: mounting in $root failed" >&2; exit 1; }
cp "$deb" "$root/tmp/"

echo "Installing $name in a fresh $suite root"
root_run "$root" "export DEBIAN_FRONTEND=noninteractive; apt-get update -q && cd /tmp && apt-get install -y -q ./$name" \
    >"$root/tmp/install.log" 2>&1 || {
    tail -n 30 "$root/tmp/install.log" >&2
    echo "check_package.sh: apt-get install ./$name failed" >&2
    exit 1
}

fail=0
got="$(root_run "$root" "osci --version" 2>&1)" || fail=1
echo "osci --version: $got"
[ "$got" = "osci $program_version" ] || fail=1

got="$(root_run "$root" "osci-capture --help" 2>&1)" || fail=1
echo "osci-capture --help: $(printf '%s\n' "$got" | head -n 1)"
printf '%s\n' "$got" | grep -q -- "--output FILE" || fail=1

# osci-flash installs nothing, and prints the command without avrdude.
got="$(root_run "$root" "osci-flash --dry-run /dev/ttyACM0" 2>&1)" || fail=1
echo "osci-flash --dry-run /dev/ttyACM0: $got"
[ "$got" = "$flash_cmd" ] || fail=1

# One frame from the installed simulator, by the installed osci-capture.
got="$(root_run "$root" '
    cd /tmp
    osci-sim >sim.out 2>sim.log &
    for i in $(seq 50); do [ -s sim.out ] && break; sleep 0.1; done
    dev="$(head -n 1 sim.out)"
    timeout 60 osci-capture --port "$dev" --frames 1 --output one.csv
    status=$?
    kill $! 2>/dev/null
    exit $status' 2>&1)" || { printf '%s\n' "$got" >&2; fail=1; }
rows="$(grep -c '^0,[0-9]*,' "$root/tmp/one.csv" 2>/dev/null)" || rows=0
echo "osci-sim and osci-capture --frames 1: $rows samples in one.csv"
[ "$rows" -eq 800 ] || fail=1

# osci itself, started in /tmp on SDL's dummy driver: its font found
# through the package's link, the simulated device found and measured.
got="$(root_run "$root" '
    cd /tmp
    osci-sim --fast >sim2.out 2>/dev/null &
    sim=$!
    for i in $(seq 50); do [ -s sim2.out ] && break; sleep 0.1; done
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy OSCI_PORTS="$(head -n 1 sim2.out)" osci >osci.out 2>&1 &
    osci=$!
    for i in $(seq 150); do grep -q "Test 3v3=" osci.out && break; sleep 0.1; done
    kill -TERM $osci; wait $osci; status=$?
    kill $sim 2>/dev/null
    cat osci.out
    exit $status' 2>&1)" || fail=1
echo "osci on the dummy driver: $(printf '%s\n' "$got" | grep -e "Test 3v3=" -e "Error" | head -n 1)"
printf '%s\n' "$got" | grep -q "Test 3V3Test 3v3=[0-9]" || { printf '%s\n' "$got" >&2; fail=1; }

if [ "$fail" -ne 0 ]; then
    echo "check_package.sh: the installed package does not work" >&2
    exit 1
fi
echo "The package installs and runs in a fresh $suite root"
