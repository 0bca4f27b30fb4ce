#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# fuzz.sh - builds the libFuzzer targets (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for a bounded time
# on a copy of its committed seed corpus (fuzz/corpus/<target>/). Exits
# non-zero when a target crashes, leaks, times out or reports anything.
#
#   scripts/fuzz.sh                 30 s per target
#   scripts/fuzz.sh 300             300 s per target
#   scripts/fuzz.sh 60 discovery    only the named targets
#   FUZZ_BUILD_DIR=/tmp/bf scripts/fuzz.sh   another build folder
#
# What a target found is kept in build-fuzz/fuzz-artifacts/; replay one with
#   cd build-fuzz && SDL_VIDEODRIVER=dummy ./fuzz/fuzz_<target> fuzz-artifacts/<file>
# The corpus the run grew stays in a temporary folder and is dropped: the
# committed seeds change only by hand (fuzz/make_corpus.cpp).
set -euo pipefail
. "$(dirname "$0")/usage.sh"
want_help "$@"
[ $# -eq 0 ] || is_count "$1" || bad_argument "$1"
for t in "${@:2}"; do
    case "$t" in acquisition|discovery|reference|stream_blocks) ;; *) bad_argument "$t" ;; esac
done
here="$(cd "$(dirname "$0")/.." && pwd)"
dir="${FUZZ_BUILD_DIR:-$here/build-fuzz}"
seconds="${1:-30}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(acquisition discovery reference stream_blocks)

CC=clang CXX=clang++ cmake -S "$here" -B "$dir" -DOSCI_FUZZ=ON -DOSCI_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
build_list=()
for t in "${targets[@]}"; do build_list+=("fuzz_$t"); done
cmake --build "$dir" -j "$(nproc)" --target "${build_list[@]}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
artifacts="$dir/fuzz-artifacts"
mkdir -p "$artifacts"

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=()
for t in "${targets[@]}"; do
    seeds="$here/fuzz/corpus/$t"
    [ -d "$seeds" ] || { echo "no seed corpus $seeds" >&2; exit 2; }
    corpus="$work/$t"
    cp -r "$seeds" "$corpus"
    echo "== fuzz_$t for $seconds s =="
    status=0
    # From the build folder: the targets open setam.ttf from there.
    (cd "$dir" && ./fuzz/"fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=4096 -print_final_stats=1 -artifact_prefix="$artifacts/$t-" "$corpus") \
        >"$work/$t.log" 2>&1 || status=$?
    grep -E '^#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb' \
        "$work/$t.log" || true
    if [ "$status" -ne 0 ] || grep -qE 'ERROR: |runtime error|fuzz: ' "$work/$t.log"; then
        echo "fuzz_$t FAILED (status $status); the end of its log:"
        tail -n 60 "$work/$t.log"
        failed+=("$t")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found problems in: ${failed[*]} (inputs in $artifacts)"
    exit 1
fi
echo "fuzzing: no findings"
