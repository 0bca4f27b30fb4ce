#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian package: its contents, Debian's checker lintian on it,
# then its install in a fresh Debian 12 root, as a user would do it.
#   scripts/check_package.sh [DEB]
# Without DEB it makes the package with scripts/package.sh. The contents:
# every file the package must hold (and not osci-avr), the installed
# programs and the flashing script run from the unpacked package, and
# lintian with no error (lintian is installed when missing). The install:
# apt-get install ./osci_*.deb, which fetches its Depends, in a
# debootstrap --variant=minbase bookworm; there osci --version,
# osci-capture --help, /usr/share/osci/flash.sh --dry-run and one frame
# from osci-sim taken by osci-capture. The root is made once and kept as a
# tarball in /var/cache/osci-roots/; every run unpacks a copy of its own.
# Needs root (or sudo); without debootstrap the install is left out, with
# a line that says so.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

. "$here/scripts/usage.sh"
want_help "$@"
case "${1:-}" in -*) bad_argument "$1" ;; esac
[ $# -le 1 ] || bad_argument "$2"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
export PATH="$PATH:/usr/sbin:/sbin"

deb="${1:-}"
if [ -z "$deb" ]; then
    deb="$(bash "$here/scripts/package.sh" | tail -n 1)"
fi
[ -f "$deb" ] || { echo "check_package.sh: no package $deb" >&2; exit 1; }
deb="$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"
name="$(basename "$deb")"
version="$(dpkg-deb -f "$deb" Version)"
# The avrdude command that the installed flash.sh prints for a Uno.
flash_cmd="avrdude -p atmega328p -c arduino -P /dev/ttyACM0 -b 115200 -D -U flash:w:/usr/share/osci/osci-fw.hex:i"

# --- the contents, wherever this runs -------------------------------------
# The second run, under sudo for the install, has checked them already.
if [ "${OSCI_PACKAGE_CONTENTS_CHECKED:-}" != "$deb" ]; then
    fail=0
    listing="$(dpkg-deb -c "$deb" | awk '{print substr($1, 1, 10), $6}')"
    for f in /usr/bin/osci /usr/bin/osci-capture /usr/bin/osci-sim \
        /usr/share/man/man1/osci.1.gz /usr/share/man/man1/osci-capture.1.gz \
        /usr/share/man/man1/osci-sim.1.gz /usr/share/applications/osci.desktop \
        /usr/share/icons/hicolor/scalable/apps/osci.svg /usr/share/osci/setam.ttf \
        /usr/share/osci/osci-fw.hex /usr/share/osci/flash.sh /usr/share/osci/usage.sh \
        /usr/share/doc/osci/copyright /usr/share/doc/osci/changelog.gz; do
        printf '%s\n' "$listing" | grep -q " \.$f\$" ||
            { echo "check_package.sh: $name lacks $f" >&2; fail=1; }
    done
    for f in /usr/bin/osci /usr/bin/osci-capture /usr/bin/osci-sim /usr/share/osci/flash.sh; do
        printf '%s\n' "$listing" | grep -q "^-rwxr-xr-x \.$f\$" ||
            { echo "check_package.sh: $f is not executable in $name" >&2; fail=1; }
    done
    if printf '%s\n' "$listing" | grep -q "osci-avr"; then
        echo "check_package.sh: $name holds osci-avr, which needs the simavr library" >&2
        fail=1
    fi
    dpkg-deb -f "$deb" Depends | grep -q libsdl ||
        { echo "check_package.sh: $name's Depends lack SDL: '$(dpkg-deb -f "$deb" Depends)'" >&2; fail=1; }

    # The unpacked package's programs run here too: this machine built them.
    unpacked="$(mktemp -d /tmp/osci-deb.XXXXXX)"
    trap 'rm -rf "$unpacked"' EXIT
    dpkg-deb -x "$deb" "$unpacked"
    for f in "$unpacked"/usr/share/man/man1/*.gz "$unpacked"/usr/share/doc/osci/changelog.gz; do
        gzip -t "$f" || { echo "check_package.sh: $f is not gzip" >&2; fail=1; }
    done
    got="$("$unpacked/usr/bin/osci" --version 2>&1)" || fail=1
    [ "$got" = "osci $version" ] ||
        { echo "check_package.sh: the unpacked osci --version says '$got'" >&2; fail=1; }
    got="$("$unpacked/usr/share/osci/flash.sh" --help 2>&1)" || fail=1
    printf '%s\n' "$got" | grep -q -- "--dry-run" ||
        { printf 'check_package.sh: the unpacked flash.sh --help says:\n%s\n' "$got" >&2; fail=1; }
    rm -rf "$unpacked"
    trap - EXIT

    # Debian's own checker: errors fail, warnings are shown.
    if ! command -v lintian >/dev/null; then
        echo "Installing: lintian"
        export DEBIAN_FRONTEND=noninteractive
        { as_root apt-get update -q && as_root apt-get install -y -q lintian; } >/dev/null ||
            { echo "check_package.sh: lintian could not be installed" >&2; exit 1; }
    fi
    lint_status=0
    lint="$(lintian --fail-on error "$deb" 2>&1)" || lint_status=$?
    # It also says, on a line of its own, when it runs as root, as in CI.
    printf '%s\n' "$lint" | grep -v -e '^running with root privileges' -e '^$' || true
    if [ "$lint_status" -ne 0 ]; then
        echo "check_package.sh: lintian finds errors in $name (status $lint_status)" >&2
        fail=1
    fi
    if [ "$fail" -ne 0 ]; then
        echo "check_package.sh: $name is not sound" >&2
        exit 1
    fi
    echo "$name holds what it must, its programs run, lintian $(lintian --version | sed 's/^Lintian v//') finds no error"
fi

# --- the install in a fresh Debian 12 root --------------------------------
if ! command -v debootstrap >/dev/null; then
    echo "check_package.sh: debootstrap is not installed: the package's install in a fresh root is not checked"
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    exec sudo OSCI_PACKAGE_CONTENTS_CHECKED="$deb" OSCI_ROOT_CACHE="${OSCI_ROOT_CACHE:-}" \
        OSCI_MIRROR="${OSCI_MIRROR:-}" bash "$0" "$deb"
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
root_make bookworm "$root" || exit 1
root_mount "$root" bookworm || { echo "check_package.sh: mounting in $root failed" >&2; exit 1; }
cp "$deb" "$root/tmp/"

echo "Installing $name in a fresh Debian 12 root"
root_run "$root" "export DEBIAN_FRONTEND=noninteractive; apt-get update -q && cd /tmp && apt-get install -y -q ./$name" \
    >"$root/tmp/install.log" 2>&1 || {
    tail -n 30 "$root/tmp/install.log" >&2
    echo "check_package.sh: apt-get install ./$name failed" >&2
    exit 1
}

fail=0
got="$(root_run "$root" "osci --version" 2>&1)" || fail=1
echo "osci --version: $got"
[ "$got" = "osci $version" ] || fail=1

got="$(root_run "$root" "osci-capture --help" 2>&1)" || fail=1
echo "osci-capture --help: $(printf '%s\n' "$got" | head -n 1)"
printf '%s\n' "$got" | grep -q -- "--output FILE" || fail=1

# flash.sh installs avrdude, which it needs even to print the command.
got="$(root_run "$root" "/usr/share/osci/flash.sh --dry-run /dev/ttyACM0" 2>&1)" || fail=1
echo "/usr/share/osci/flash.sh --dry-run /dev/ttyACM0: $(printf '%s\n' "$got" | tail -n 1)"
[ "$(printf '%s\n' "$got" | tail -n 1)" = "$flash_cmd" ] ||
    { printf '%s\n' "$got" | tail -n 20 >&2; fail=1; }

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

if [ "$fail" -ne 0 ]; then
    echo "check_package.sh: the installed package does not work" >&2
    exit 1
fi
echo "The package installs and runs in a fresh Debian 12 root"
