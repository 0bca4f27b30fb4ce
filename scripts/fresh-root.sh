#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# fresh-root.sh - the README's test command as a new user would run it on a
# fresh Debian: a minimal root of SUITE made with debootstrap (the base is
# cached as a tarball, downloaded packages in a cache next to it), this
# checkout cloned into it (its committed HEAD), and `bash scripts/test.sh`
# run there as root with no display; then the package it built there is
# installed in a second fresh root of SUITE (scripts/check_package.sh
# --suite SUITE). Prints the result and the log's path and exits with the
# test command's status. Needs root, debootstrap and Debian's
# mirror ($OSCI_MIRROR).
#
#   scripts/fresh-root.sh SUITE               bookworm or trixie
#   scripts/fresh-root.sh SUITE --keep        keeps the root (not its mounts)
#   scripts/fresh-root.sh SUITE --run CMD     runs CMD in the checkout instead
#   OSCI_ROOT_CACHE  tarballs and packages (default /var/cache/osci-roots)
#   OSCI_ROOT_WORK   where the root is made (default /var/tmp)
#   OSCI_ROOT_LOGS   where the log goes (default /var/tmp)
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

. "$here/scripts/usage.sh"
want_help "$@"

suite=""
keep=no
cmd="bash scripts/test.sh"
while [ $# -gt 0 ]; do
    case "$1" in
        --keep) keep=yes ;;
        --run)
            [ $# -ge 2 ] || { echo "fresh-root.sh: --run needs a command" >&2; exit 2; }
            cmd="$2"; shift ;;
        bookworm|trixie)
            [ -z "$suite" ] || { echo "fresh-root.sh: one suite only" >&2; exit 2; }
            suite="$1" ;;
        *) bad_argument "$1" ;;
    esac
    shift
done
[ -n "$suite" ] || { echo "fresh-root.sh: which suite? bookworm or trixie" >&2; echo "usage: fresh-root.sh SUITE [--keep] [--run CMD]  (--help for more)" >&2; exit 2; }
if [ "$(id -u)" -ne 0 ]; then
    exec sudo OSCI_ROOT_CACHE="${OSCI_ROOT_CACHE:-}" OSCI_ROOT_WORK="${OSCI_ROOT_WORK:-}" \
        OSCI_ROOT_LOGS="${OSCI_ROOT_LOGS:-}" OSCI_MIRROR="${OSCI_MIRROR:-}" bash "$0" "$suite" \
        $([ "$keep" = yes ] && echo --keep) --run "$cmd"
fi
# What it lacks it installs, as the other scripts do.
if ! command -v debootstrap >/dev/null && [ ! -x /usr/sbin/debootstrap ]; then
    echo "Installing: debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null &&
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap >/dev/null ||
        { echo "fresh-root.sh: debootstrap could not be installed" >&2; exit 1; }
fi
PATH="$PATH:/usr/sbin:/sbin"

. "$here/scripts/root_common.sh"
work_base="${OSCI_ROOT_WORK:-/var/tmp}"
log_dir="${OSCI_ROOT_LOGS:-/var/tmp}"
mkdir -p "$work_base" "$log_dir"
root="$(mktemp -d "$work_base/osci-root-$suite.XXXXXX")"
log="$log_dir/osci-fresh-root-$suite-$(date +%Y%m%d-%H%M%S).log"

cleanup() {
    root_stop "$root"
    root_umount
    if [ "$keep" = yes ]; then
        echo "root kept in $root"
    else
        rm -rf --one-file-system "$root"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "== fresh $suite root in $root; log $log =="
root_make "$suite" "$root" || exit 1
root_mount "$root" "$suite" || { echo "fresh-root.sh: mounting failed" >&2; exit 1; }
mkdir -p "$root/src"
git clone -q --no-hardlinks "$here" "$root/src/osci" || exit 1
echo "checkout $(git -C "$root/src/osci" log -1 --format='%h %s')"
echo "running: $cmd"
start=$(date +%s)
root_run "$root" "cd /src/osci && $cmd" >"$log" 2>&1
status=$?
mins=$(( ($(date +%s) - start + 30) / 60 ))
# The package that the test command built there, installed in a fresh root
# of the same release (a root inside the root has no debootstrap).
if [ "$status" -eq 0 ] && [ "$cmd" = "bash scripts/test.sh" -o -d "$root/src/osci/build-package" ]; then
    built="$(ls "$root"/src/osci/build-package/osci_*.deb 2>/dev/null | head -n 1)"
    if [ -z "$built" ]; then
        echo "fresh-root.sh $suite: the test command left no package in build-package/" | tee -a "$log"
        status=1
    else
        deb_dir="$(mktemp -d "$work_base/osci-deb-$suite.XXXXXX")"
        cp "$built" "$deb_dir/"
        echo "== the package built there, installed in a fresh $suite root ==" | tee -a "$log"
        bash "$here/scripts/check_package.sh" --suite "$suite" "$deb_dir/$(basename "$built")" \
            2>&1 | tee -a "$log" || status=1
        rm -rf "$deb_dir"
    fi
fi
if [ "$status" -eq 0 ]; then
    echo "fresh-root.sh $suite: passed (status 0, $mins min); log $log"
else
    tail -n 40 "$log"
    echo "fresh-root.sh $suite: FAILED (status $status, $mins min); log $log"
fi
exit "$status"
