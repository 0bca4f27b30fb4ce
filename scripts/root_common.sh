#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# root_common.sh - what fresh-root.sh and sdl_layers.sh share: a Debian root
# made with debootstrap and kept as a tarball, its mounts, and a command run
# in it as root.
#
# Sourced, not run:  . "$(dirname "$0")/root_common.sh"   (as root)
#   root_cache_dir                  where tarballs and downloaded packages stay
#                                   ($OSCI_ROOT_CACHE, default /var/cache/osci-roots)
#   root_make SUITE DIR             DIR becomes a minimal root of SUITE, from
#                                   the cached tarball when there is one
#   root_mount DIR SUITE            /proc, /sys, its own /dev/pts and /dev/shm,
#                                   the suite's package cache; root_umount
#                                   undoes them
#   root_run DIR COMMAND            COMMAND in bash in DIR, with a bare
#                                   environment (no DISPLAY), as root
#   root_stop DIR                   ends what still runs in DIR, by process id
# The caller's EXIT trap calls root_stop and root_umount on every exit.

root_mirror="${OSCI_MIRROR:-http://deb.debian.org/debian}"
root_mounted=()

root_cache_dir() { echo "${OSCI_ROOT_CACHE:-/var/cache/osci-roots}"; }

root_make() {
    local suite="$1" dir="$2" cache tarball
    cache="$(root_cache_dir)"
    tarball="$cache/$suite-minbase.tar.gz"
    mkdir -p "$cache" "$dir"
    if [ ! -s "$tarball" ]; then
        echo "debootstrap $suite (cached afterwards as $tarball)"
        local fresh="$cache/$suite.new"
        rm -rf "$fresh"
        debootstrap --variant=minbase "$suite" "$fresh" "$root_mirror" >"$cache/$suite-debootstrap.log" 2>&1 || {
            echo "debootstrap $suite failed; see $cache/$suite-debootstrap.log" >&2
            rm -rf "$fresh"
            return 1
        }
        # Packages downloaded later live in the shared cache, not the tarball.
        rm -f "$fresh"/var/cache/apt/archives/*.deb
        tar -C "$fresh" -czf "$tarball.part" . && mv "$tarball.part" "$tarball"
        rm -rf "$fresh"
    fi
    tar -C "$dir" -xzf "$tarball"
}

# root_mount_one MOUNT-ARGUMENTS... TARGET: one mount, remembered for root_umount.
root_mount_one() {
    local target="${@: -1}"
    mount "$@" && root_mounted+=("$target")
}

root_mount() {
    local dir="$1" suite="$2" apt_cache
    apt_cache="$(root_cache_dir)/$suite-apt"
    root_mount_one -t proc proc "$dir/proc"
    root_mount_one -t sysfs -o ro sysfs "$dir/sys"
    # A pseudo-terminal instance of its own: osci-sim and osci-avr make
    # their devices there, and /dev/ptmx opens it.
    mkdir -p "$dir/dev/pts" "$dir/dev/shm"
    root_mount_one -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$dir/dev/pts"
    touch "$dir/dev/ptmx" 2>/dev/null || true
    root_mount_one --bind "$dir/dev/pts/ptmx" "$dir/dev/ptmx"
    root_mount_one -t tmpfs -o mode=1777 tmpfs "$dir/dev/shm"
    # Downloaded packages are kept between runs.
    mkdir -p "$apt_cache/partial" "$dir/var/cache/apt/archives"
    root_mount_one --bind "$apt_cache" "$dir/var/cache/apt/archives"
    cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
}

root_umount() {
    local i
    for (( i = ${#root_mounted[@]} - 1; i >= 0; i-- )); do
        umount "${root_mounted[$i]}" 2>/dev/null || umount -l "${root_mounted[$i]}" 2>/dev/null || true
    done
    root_mounted=()
}

root_stop() {
    local dir p r
    dir="$(readlink -f "$1")"
    [ -n "$dir" ] && [ "$dir" != / ] || return 0
    for p in /proc/[0-9]*; do
        r="$(readlink "$p/root" 2>/dev/null)" || continue
        [ "$r" = "$dir" ] && kill -TERM "${p#/proc/}" 2>/dev/null
    done
    sleep 1
    for p in /proc/[0-9]*; do
        r="$(readlink "$p/root" 2>/dev/null)" || continue
        [ "$r" = "$dir" ] && kill -KILL "${p#/proc/}" 2>/dev/null
    done
    return 0
}

root_run() {
    local dir="$1"
    shift
    chroot "$dir" /usr/bin/env -i HOME=/root \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        /bin/bash -c "$*"
}
