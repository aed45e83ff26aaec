#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with AddressSanitizer and UndefinedBehaviorSanitizer
# into ./build-fuzz, then runs them.
#
#   scripts/fuzz.sh                    every seed corpus once, then each target for a short time
#                                      (KELVO_FUZZ_SECONDS, 20 s); what CI runs
#   scripts/fuzz.sh --long [SECONDS] [TARGET...]
#                                      each target (all by default) for SECONDS (default 600),
#                                      one after another; prints each target's execution count
#
# New inputs are kept in build-fuzz/fuzz-corpus/<target>, crashing inputs written to
# build-fuzz/fuzz-findings. To replay one: build-fuzz/tests/fuzz/<target> <file>.
set -euo pipefail
cd "$(dirname "$0")/.."
KELVO_BUILD_DIR=build-fuzz bash scripts/configure.sh -DKELVO_BUILD_FUZZERS=ON -DKELVO_BUILD_TESTS=OFF
export CCACHE_BASEDIR="$PWD"
cmake --build build-fuzz --parallel "$(nproc)" --target kelvo-fuzzers

source tests/sanitizers/options.sh

if [ "${1:-}" != "--long" ]; then
    exec ctest --test-dir build-fuzz --no-tests=error --output-on-failure --parallel "$(nproc)"
fi

seconds="${2:-600}"
shift $(($# < 2 ? $# : 2))
targets=("$@")
if ((${#targets[@]} == 0)); then
    mapfile -t targets < <(find tests/fuzz -maxdepth 1 -name '*Fuzzer.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort)
fi

mkdir -p build-fuzz/fuzz-findings build-fuzz/fuzz-logs
failed=0
summary=()
for target in "${targets[@]}"; do
    corpus="build-fuzz/fuzz-corpus/$target"
    log="build-fuzz/fuzz-logs/$target.log"
    mkdir -p "$corpus"
    echo "== $target: fuzzing for $seconds s (log: $log)"
    status=0
    "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="build-fuzz/fuzz-findings/$target-" \
        "$corpus" "tests/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    if ((status != 0)); then
        failed=1
        summary+=("$target: FINDING after ${runs:-?} executions (see $log and build-fuzz/fuzz-findings)")
    else
        summary+=("$target: ${runs:-?} executions, no finding")
    fi
done
printf '%s\n' "${summary[@]}"
exit "$failed"
