#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# sdl_layers.sh - what osci costs on the two SDL 1.2 layers, side by side:
# classic SDL 1.2 on this machine, and the compatibility layer over SDL 2 in
# a Debian 13 root. On each: CPU share of one core, resident memory (VmRSS)
# and threads of osci in automatic mode against `osci-sim --fast` on Xvfb,
# and its CPU share idle with no device.
#
#   scripts/sdl_layers.sh [SECONDS]             both layers (needs root for
#                                               the Debian 13 root), default 30 s
#   scripts/sdl_layers.sh --root DIR [SECONDS]  the second layer in DIR, a root
#                                               where scripts/setup.sh --test
#                                               has run, instead of a fresh one
#   scripts/sdl_layers.sh --here [SECONDS]      this machine's layer alone
#   OSCI_BUILD_DIR=build-bench ...              another build folder
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

. "$here/scripts/usage.sh"
want_help "$@"

mode=both
root=""
secs=30
while [ $# -gt 0 ]; do
    case "$1" in
        --here) mode=here ;;
        --root)
            [ $# -ge 2 ] || { echo "sdl_layers.sh: --root needs a directory" >&2; exit 2; }
            root="$2"; shift ;;
        *[!0-9]*|'') bad_argument "$1" ;;
        *) secs="$1" ;;
    esac
    shift
done

# One layer: prints "key=value" lines, the last of them "done=1".
measure_here() {
    set -e
    . "$here/scripts/measure_common.sh"
    ensure_built >/dev/null
    local layer
    layer="$(dpkg-query -W -f='${Package} ${Version}' libsdl1.2debian 2>/dev/null || echo unknown)"
    case "$layer" in
        *" 1.2.1"[0-5]*) echo "layer=classic SDL ${layer#* }" ;;
        *) echo "layer=sdl12-compat ${layer#* } on SDL 2 $(dpkg-query -W -f='${Version}' libsdl2-2.0-0 2>/dev/null)" ;;
    esac
    echo "system=$(. /etc/os-release && echo "$PRETTY_NAME")"
    start_automatic --fast
    sleep 2
    local t0 f0 n0 t1 f1 n1 span rss=0 threads=0 r
    t0=$(now_s); f0=$(frames_drawn); n0=$(cpu_ns "$osci_pid")
    for _ in $(seq "$secs"); do
        sleep 1
        r=$(rss_kb "$osci_pid"); [ "$r" -gt "$rss" ] && rss=$r
        r=$(thread_count "$osci_pid"); [ "$r" -gt "$threads" ] && threads=$r
    done
    t1=$(now_s); f1=$(frames_drawn); n1=$(cpu_ns "$osci_pid")
    stop_osci
    stop_sim
    span=$(calc "$t1 - $t0" 3)
    echo "fps=$(calc "($f1 - $f0) / $span" 3)"
    echo "auto_cpu=$(calc "($n1 - $n0) / 1e7 / $span" 2)"
    echo "auto_rss_kb=$rss"
    echo "auto_threads=$threads"
    start_osci /nonexistent
    wait_for "$work/osci.out" 'No Osci' 30
    sleep 2
    t0=$(now_s); n0=$(cpu_ns "$osci_pid")
    sleep "$secs"
    t1=$(now_s); n1=$(cpu_ns "$osci_pid")
    stop_osci
    echo "idle_cpu=$(calc "($n1 - $n0) / 1e7 / $(calc "$t1 - $t0" 3)" 2)"
    echo "done=1"
}

if [ "$mode" = here ]; then
    measure_here
    exit $?
fi

# value FILE KEY
value() { sed -n "s/^$2=//p" "$1" | tail -n 1; }

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
echo "== classic layer, this machine, ${secs} s each =="
bash "$0" --here "$secs" | tee "$out/a" || exit 1
echo "== the other layer in a Debian 13 root =="
inner="bash scripts/setup.sh --test >/dev/null && bash scripts/sdl_layers.sh --here $secs"
if [ -n "$root" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "sdl_layers.sh: --root needs root" >&2; exit 1; }
    (
        . "$here/scripts/root_common.sh"
        trap 'root_stop "$root"; root_umount' EXIT
        root_mount "$root" trixie || exit 1
        rm -rf "$root/src/osci-layers"
        mkdir -p "$root/src"
        git clone -q --no-hardlinks "$here" "$root/src/osci-layers" || exit 1
        root_run "$root" "cd /src/osci-layers && $inner"
    ) | tee "$out/b"
else
    bash "$here/scripts/fresh-root.sh" trixie --run "$inner" >/dev/null
    log="$(ls -t /var/tmp/osci-fresh-root-trixie-*.log 2>/dev/null | head -n 1)"
    [ -n "$log" ] && tee "$out/b" <"$log"
fi
[ "$(value "$out/b" done)" = 1 ] || { echo "sdl_layers.sh: no figures from the Debian 13 root" >&2; exit 1; }

calc() { awk "BEGIN {printf \"%.${2:-2}f\", $1}"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a > 0) printf "%.2f", b / a; else print "-" }'; }
a="$out/a" b="$out/b"
echo
echo "machine: $(nproc) cores, $(sed -n 's/^model name\t*: //p' /proc/cpuinfo | head -n 1)"
printf '| %s | %s | %s | ratio |\n' "" "$(value "$a" layer) ($(value "$a" system))" "$(value "$b" layer) ($(value "$b" system))"
printf '|---|---|---|---|\n'
row() { printf '| %s | %s | %s | %s |\n' "$1" "$2" "$3" "$(ratio "$2" "$3")"; }
row "automatic mode, CPU of a core (%)" "$(value "$a" auto_cpu)" "$(value "$b" auto_cpu)"
row "idle, no device, CPU of a core (%)" "$(value "$a" idle_cpu)" "$(value "$b" idle_cpu)"
row "automatic mode, VmRSS (MB)" "$(calc "$(value "$a" auto_rss_kb) / 1024" 1)" "$(calc "$(value "$b" auto_rss_kb) / 1024" 1)"
row "automatic mode, threads" "$(value "$a" auto_threads)" "$(value "$b" auto_threads)"
row "frames drawn per second" "$(value "$a" fps)" "$(value "$b" fps)"
