#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in their own build directory and runs each one
# for a bounded time, starting from the seed corpus in tests/fuzz/corpus and
# with the target's dictionary. Fails (exit 1) when any target reports a
# finding (a crash, a failed check, a sanitizer report, a leak, a timeout of
# 30 s or running out of memory; inputs slower than 10 s are only listed); the
# inputs that caused it are left in BUILD/findings/TARGET/ and the target's log
# in BUILD/logs/TARGET.log. Corpora grown by a run are kept in
# BUILD/corpus/TARGET and used again by the next run.
#
# usage: tests/fuzz/run.sh [SECONDS_PER_TARGET] [JOBS] [TARGET...]
#   SECONDS_PER_TARGET  default 60
#   JOBS                parallel fuzzing processes per target, default 1
#   TARGET              fen, move_text, console, search, uci, network, tablebase (default: all)
# environment: CXX (default clang++), FUZZ_BUILD_DIR (default build-fuzz),
#   FUZZ_KEEP_GOING=1 to go on fuzzing after a finding (for long runs; the
#   script still fails at the end when anything was found)
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
jobs=${2:-1}
shift $(( $# < 2 ? $# : 2 ))
all_targets=(fen move_text console search uci network tablebase)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
build=${FUZZ_BUILD_DIR:-build-fuzz}
build_jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

CXX=${CXX:-clang++} cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMOORVANTLE_FUZZ=ON -DMOORVANTLE_TESTS=OFF >/dev/null
cmake --build "$build" -j"$build_jobs" --target "${targets[@]/#/fuzz_}"

# Every finding must stop the target. Leaks count too: libFuzzer looks for
# them after any input that left more blocks allocated than it found (the
# engine's tables stay reachable from their globals, so they are no leak).
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=()
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    findings="$build/findings/$target"
    log="$build/logs/$target.log"
    rm -rf "$findings"   # only this run's findings count
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    # Inputs no longer than a target can use: a FEN fits in 256 bytes, a
    # 3-piece table file in 8192.
    case "$target" in fen|search) max_len=256 ;; move_text) max_len=1024 ;; tablebase) max_len=8192 ;; *) max_len=2048 ;; esac
    echo "== fuzz_$target: ${seconds}s, $jobs job(s)"
    status=0
    "$build/tests/fuzz/fuzz_$target" -fork="$jobs" -max_total_time="$seconds" -max_len="$max_len" \
        -timeout=30 -rss_limit_mb=2048 \
        -ignore_crashes="${FUZZ_KEEP_GOING:-0}" \
        -dict="tests/fuzz/$target.dict" -artifact_prefix="$findings/" -print_final_stats=1 \
        "$corpus" "tests/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
    executions=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#')
    # Inputs slower than 10 s but within the timeout are listed, not counted.
    found=$(find "$findings" -type f ! -name 'slow-unit-*' | wc -l)
    slow=$(find "$findings" -type f -name 'slow-unit-*' | wc -l)
    echo "   executions: ${executions:-0}, findings: $found, slow inputs: $slow, exit status: $status (log: $log)"
    if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
        failed+=("$target")
        grep -E 'fuzz check failed|ERROR: |SUMMARY: |runtime error' "$log" | head -n 20 || true
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzzing found problems in: ${failed[*]}"
    exit 1
fi
echo "fuzzing: no findings"
