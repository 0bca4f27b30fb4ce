#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# measure_common.sh - what the measurements of the real program share
# (scripts/measure.sh and sdl_layers.sh): a private Xvfb display, the device
# simulator or the firmware on osci-avr on a pseudo-terminal, the real
# program with a count of the frames it draws, and readings of its CPU
# time, memory and file descriptors from /proc.
#
# Sourced, not run, once the caller's arguments are checked (it makes a
# work folder and sets an EXIT trap):  . "$(dirname "$0")/measure_common.sh"
# The programs come from $OSCI_BUILD_DIR (default: build/), which is built
# with scripts/build.sh when osci or osci-sim is missing there. osci runs
# from that directory, since it opens setam.ttf from its working directory.

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${OSCI_BUILD_DIR:-$here/build}"
build="$(cd "$here" && mkdir -p "$build" && cd "$build" && pwd)"
work="$(mktemp -d)"
hz="$(getconf CLK_TCK)"

. "$here/scripts/common.sh"
osci_pid=""

measure_cleanup() {
    # Only what this script started, by its own process id.
    local p
    for p in "$osci_pid" "$sim_pid" "$xvfb_pid"; do
        stop_pid "$p"
    done
    rm -rf "$work"
}
trap measure_cleanup EXIT

ensure_built() {
    if [ ! -x "$build/osci" ] || [ ! -x "$build/osci-sim" ]; then
        bash "$here/scripts/build.sh" "$build" -DOSCI_TESTS=OFF
    fi
}

# start_sim_here OPTIONS...: the simulator, its log in $work/sim.err; sets sim_port.
start_sim_here() { start_sim "$build/osci-sim" "$work/sim.out" "$work/sim.err" "$@"; }

# need_firmware: sets avr and fw to osci-avr and the firmware image in the
# build folder, or ends the script when either was not built.
need_firmware() {
    avr="$build/osci-avr"
    fw="$build/firmware/osci-fw.elf"
    if [ ! -x "$avr" ] || [ ! -f "$fw" ]; then
        echo "no $avr or $fw: install gcc-avr, avr-libc and libsimavr-dev (scripts/setup.sh) and build" >&2
        exit 1
    fi
}

# start_avr OPTIONS...: the firmware on osci-avr with OPTIONS, its log in
# $work/sim.err; sets sim_pid and sim_port. need_firmware first.
start_avr() { start_sim "$avr" "$work/sim.out" "$work/sim.err" "$@" "$fw"; }

stop_sim() {
    stop_pid "$sim_pid"
    sim_pid=""
}

# The frames osci draws are counted inside it: a small library preloaded
# into the program (built here with cc) counts its copies of the whole scope
# area to the window, SDL_UpdateRects with the area's 270 rows first, which
# is how each trace (and each voltmeter reading) it draws ends (on the
# compatibility layer SDL 2's SDL_UpdateWindowSurfaceRects, which osci calls
# itself there: src/screen/window_copy.h), and after
# each writes the count into $work/drawn. Nothing else copies that area
# while no one clicks or presses a key.
build_draw_counter() {
    [ -f "$work/draw_count.so" ] && return 0
    cat >"$work/draw_count.c" <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

typedef struct { short x, y; unsigned short w, h; } Rect; /* SDL 1.2's SDL_Rect */
typedef void (*Update)(void *, int, Rect *);
typedef struct { int x, y, w, h; } Rect2; /* SDL 2's SDL_Rect */
typedef int (*Update2)(void *, const Rect2 *, int);

static void count(int x, int y, int h)
{
    static unsigned long drawn;
    static int fd = -1;
    char text[24];
    int len;
    if (x != 0 || y != 0 || h != 270)
        return;
    if (fd < 0 && getenv("OSCI_DRAWN_FILE") != NULL)
        fd = open(getenv("OSCI_DRAWN_FILE"), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    len = snprintf(text, sizeof text, "%20lu\n", ++drawn);
    if (fd >= 0 && pwrite(fd, text, (size_t)len, 0) != len)
        fd = -1;
}

void SDL_UpdateRects(void *screen, int n, Rect *rects)
{
    static Update real;
    if (real == NULL)
        real = (Update)dlsym(RTLD_NEXT, "SDL_UpdateRects");
    real(screen, n, rects);
    if (n >= 1)
        count(rects[0].x, rects[0].y, rects[0].h);
}

/* On the compatibility layer osci copies into the SDL 2 window itself and
 * looks this function up in the global scope first, where this one stands
 * in; the real one is in the SDL 2 library the layer loaded. */
int SDL_UpdateWindowSurfaceRects(void *window, const Rect2 *rects, int n)
{
    static Update2 real;
    int r;
    if (real == NULL) {
        void *sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
        real = sdl2 != NULL ? (Update2)dlsym(sdl2, "SDL_UpdateWindowSurfaceRects") : NULL;
        if (real == NULL)
            return -1;
    }
    r = real(window, rects, n);
    if (n >= 1)
        count(rects[0].x, rects[0].y, rects[0].h);
    return r;
}
C
    cc -shared -fPIC -O2 -o "$work/draw_count.so" "$work/draw_count.c" -ldl
}

# start_osci PORTS: the program with OSCI_PORTS=PORTS, from the defaults
# (--no-config: nothing remembered from the user's runs, nothing kept for
# them) and with the frame counter; its output goes to $work/osci.out.
start_osci() {
    build_draw_counter
    : >"$work/osci.out"
    rm -f "$work/drawn"
    (cd "$build" && OSCI_PORTS="$1" OSCI_DRAWN_FILE="$work/drawn" LD_PRELOAD="$work/draw_count.so" \
        exec ./osci --no-config >"$work/osci.out" 2>&1) &
    osci_pid=$!
}

# Frames the running osci has drawn since it started.
frames_drawn() {
    local n
    n="$(tr -d ' \n' 2>/dev/null <"$work/drawn" || true)"
    echo "${n:-0}"
}

# stop_osci: SIGTERM reaches SDL as a quit event, so the program ends through
# its normal shutdown; sets osci_status.
stop_osci() {
    osci_status=""
    if [ -n "$osci_pid" ]; then
        kill -TERM "$osci_pid" 2>/dev/null || true
        osci_status=0
        wait "$osci_pid" 2>/dev/null || osci_status=$?
        osci_pid=""
    fi
}

# wait_for FILE PATTERN SECONDS: until a line of FILE matches (grep -E).
wait_for() {
    local i
    for i in $(seq $(( $3 * 20 ))); do
        grep -qE "$2" "$1" 2>/dev/null && return 0
        if [ -n "$osci_pid" ] && ! kill -0 "$osci_pid" 2>/dev/null; then
            echo "osci ended early; its output:" >&2
            cat "$work/osci.out" >&2
            exit 1
        fi
        sleep 0.05
    done
    echo "timed out waiting for /$2/ in $1" >&2
    exit 1
}

now_s() { date +%s.%N; }

# CPU time of the whole process in clock ticks (utime + stime of all its
# threads). The name field is cut off first: it may hold blanks.
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }

# The same in nanoseconds, summed over the threads' scheduler statistics:
# finer than the 10 ms tick for a process that uses little.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'; }

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
fd_count() { ls "/proc/$1/fd" | wc -l; }
thread_count() { ls "/proc/$1/task" | wc -l; }

# Frame requests the simulator got ("GETUP=" lines in its log): the frames
# asked for, not those drawn (one may be on its way, a pipelined one may
# never be drawn).
frames_answered() { grep -c 'got "GETUP=' "$work/sim.err" || true; }

# calc EXPR: floating-point arithmetic through awk.
calc() { awk "BEGIN {printf \"%.${2:-2}f\", $1}"; }

# start_drawing PORT FRAMES: Xvfb if none runs yet, the program on PORT,
# and a wait until it has drawn FRAMES frames in automatic mode.
start_drawing() {
    [ -n "$xvfb_pid" ] || start_xvfb
    start_osci "$1"
    wait_for "$work/osci.out" 'Test 3v3=' 60
    # The first automatic request follows 101 passes (about 1.5 s) later.
    for _ in $(seq 200); do
        [ "$(frames_drawn)" -ge "$2" ] && break
        sleep 0.05
    done
    [ "$(frames_drawn)" -ge "$2" ] || { echo "no frames drawn; osci output:" >&2; cat "$work/osci.out" >&2; exit 1; }
}

# start_automatic SIM_OPTIONS...: the simulator with SIM_OPTIONS and the
# program drawing from it in automatic mode.
start_automatic() {
    start_sim_here "$@"
    start_drawing "$sim_port" 2
}
