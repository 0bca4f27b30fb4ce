#!/bin/bash
# Installs the Debian package in a fresh Debian 12 root, as a user would
# (apt-get install ./osci_*.deb, which fetches its Depends), and runs
# osci --version and osci-capture --help there.
#   scripts/check_package.sh [DEB]
# Without DEB it makes the package with scripts/package.sh. The root, a
# debootstrap --variant=minbase bookworm, is made once and kept as a tarball
# in /var/cache/osci-roots/bookworm-minbase.tar.gz; every run unpacks a copy
# of its own, so each install starts from a fresh root. Needs root (or sudo)
# and debootstrap; without debootstrap it says so in one line and ends with 0.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
    sed -n '2,10s/^# \{0,1\}//p' "$0"
}

case "${1:-}" in
    -h|--help) usage; exit 0 ;;
    -*) echo "check_package.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
esac
[ $# -le 1 ] || { usage >&2; exit 2; }

if ! command -v debootstrap >/dev/null && [ ! -x /usr/sbin/debootstrap ]; then
    echo "check_package.sh: debootstrap is not installed: the package's install in a fresh root is not checked"
    exit 0
fi

deb="${1:-}"
if [ -z "$deb" ]; then
    deb="$(bash "$here/scripts/package.sh" | tail -n 1)"
fi
deb="$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"
[ -f "$deb" ] || { echo "check_package.sh: no package $deb" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
    exec sudo bash "$0" "$deb"
fi
export PATH="$PATH:/usr/sbin:/sbin"

cache_dir=/var/cache/osci-roots
cache="$cache_dir/bookworm-minbase.tar.gz"
mirror=http://deb.debian.org/debian

root=""
work=""
cleanup() {
    # The root is removed only once nothing is mounted in it any more.
    if [ -n "$root" ]; then
        if mountpoint -q "$root/proc"; then
            umount "$root/proc" || umount -l "$root/proc" || true
        fi
        if mountpoint -q "$root/proc"; then
            echo "check_package.sh: $root/proc is still mounted: $root left in place" >&2
        else
            rm -rf "$root"
        fi
    fi
    [ -z "$work" ] || rm -rf "$work"
}
trap cleanup EXIT

if [ ! -s "$cache" ]; then
    echo "Making a minimal Debian 12 root (debootstrap, about a minute) for $cache"
    mkdir -p "$cache_dir"
    # Made beside the cache and renamed into place whole, so that a run
    # that breaks off, or another one at the same time, never finds half.
    work="$(mktemp -d "$cache_dir/.bookworm.XXXXXX")"
    debootstrap --variant=minbase bookworm "$work/root" "$mirror" >"$work/log" 2>&1 || {
        tail -n 20 "$work/log" >&2
        echo "check_package.sh: debootstrap failed" >&2
        exit 1
    }
    tar --numeric-owner -C "$work/root" -czf "$work/root.tar.gz" .
    mv "$work/root.tar.gz" "$cache"
    rm -rf "$work"
    work=""
fi

root="$(mktemp -d /tmp/osci-root.XXXXXX)"
tar --numeric-owner -C "$root" -xzf "$cache"
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
cp "$deb" "$root/tmp/"
name="$(basename "$deb")"

in_root() {
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        DEBIAN_FRONTEND=noninteractive "$@"
}

echo "Installing $name in a fresh Debian 12 root"
in_root apt-get update -q >/dev/null
in_root sh -c "cd /tmp && apt-get install -y -q ./$name" >"$root/tmp/install.log" 2>&1 || {
    tail -n 30 "$root/tmp/install.log" >&2
    echo "check_package.sh: apt-get install ./$name failed" >&2
    exit 1
}

fail=0
version="$(in_root osci --version)" || fail=1
echo "osci --version: $version"
[ "$version" = "osci $(dpkg-deb -f "$deb" Version)" ] || fail=1
help="$(in_root osci-capture --help)" || fail=1
echo "osci-capture --help: $(printf '%s\n' "$help" | head -n 1)"
printf '%s\n' "$help" | grep -q -- "--output FILE" || fail=1
for f in /usr/bin/osci-sim /usr/share/osci/osci-fw.hex /usr/share/osci/flash.sh \
    /usr/share/man/man1/osci-capture.1 /usr/share/applications/osci.desktop; do
    [ -e "$root$f" ] || { echo "check_package.sh: $f is not installed" >&2; fail=1; }
done
if [ "$fail" -ne 0 ]; then
    echo "check_package.sh: the installed package does not work" >&2
    exit 1
fi
echo "The package installs and runs in a fresh Debian 12 root"
