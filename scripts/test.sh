#!/usr/bin/env bash
# Builds Ruv and runs every test: the plain build, the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, the concurrent tests under
# ThreadSanitizer, and each fuzzer for a bounded time. Every build treats
# warnings as errors and includes the tests and the benchmarks; g++ builds
# at -O3 and -O0, clang at -O3, since each shows warnings the others do not.
# RUV_JOBS caps the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
ruv_install_missing test

jobs=${RUV_JOBS:-$(nproc)}
fuzz_seconds=${RUV_FUZZ_SECONDS:-45}
root=$(pwd)
gcc=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++)
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)

build() {  # build DIR [cmake options...]
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DRUV_WERROR=ON -DBUILD_TESTING=ON -DRUV_BENCH=ON "$@" > /dev/null
    cmake --build "$dir" -j "$jobs"
}

echo "== plain build (g++, Release)"
build build-test -DCMAKE_BUILD_TYPE=Release -DRUV_WITH_DESKTOP=ON "${gcc[@]}"
ctest --test-dir build-test -j "$jobs" --output-on-failure --timeout 300

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
build build-asan -DCMAKE_BUILD_TYPE=Debug -DRUV_SANITIZE=address,undefined -DRUV_WITH_DESKTOP=ON "${gcc[@]}"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:suppressions=$root/testsupport/asan.supp \
LSAN_OPTIONS=suppressions=$root/testsupport/lsan.supp \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600

echo "== ThreadSanitizer (concurrent tests)"
build build-tsan -DCMAKE_BUILD_TYPE=Debug -DRUV_SANITIZE=thread -DRUV_WITH_DESKTOP=OFF "${gcc[@]}"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/testsupport/tsan.supp \
    ctest --test-dir build-tsan -L concurrent -j "$jobs" --output-on-failure --timeout 600

echo "== clang build (Release: everything, and the fuzzers)"
build build-clang -DCMAKE_BUILD_TYPE=Release -DRUV_FUZZ=ON -DRUV_WITH_DESKTOP=ON "${clang[@]}"
ctest --test-dir build-clang -L unit -j "$jobs" --output-on-failure --timeout 300

echo "== fuzzing (${fuzz_seconds}s each)"
pids=()
for fuzzer in build-clang/fuzz/*; do
    [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    corpus=build-clang/corpus/$name
    mkdir -p "$corpus"
    seeds=()
    [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
    # The packs start from their own test pages, and pieces longer than a run.
    case $name in pack_fuzz_*|unicode_convert_fuzz) seeds+=(packs/testdata fuzz/seeds/converters) ;; esac
    "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix=build-clang/"$name"- "$corpus" "${seeds[@]}" > "build-clang/$name.log" 2>&1 &
    pids+=("$!:$name")
done
status=0
for entry in "${pids[@]}"; do
    pid=${entry%%:*}; name=${entry#*:}
    if wait "$pid"; then
        echo "fuzz $name: ok ($(grep -o 'Done [0-9]* runs' "build-clang/$name.log" | tail -1))"
    else
        echo "fuzz $name: FAILED"; tail -40 "build-clang/$name.log"; status=1
    fi
done
exit $status
