#!/usr/bin/env bash
# Builds everything and runs every test; then builds the whole suite again
# with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and
# runs it with leak detection on, and runs each fuzz target for a short
# while (FUZZ_SECONDS, default 20 per target). Any test failure, sanitizer
# report or fuzz finding fails the run. The real-network tests need root
# (they make their own network namespaces); without it they skip and say so.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
SECONDS=0
bash scripts/build.sh
(cd build && ctest --output-on-failure --timeout 300 -j 2)
echo "normal build and tests: ${SECONDS} s"

# Every report is fatal: ASan and LSan stop with a failing exit code, UBSan
# is built not to recover (-fno-sanitize-recover) and halts besides. The
# options are set before the build, since test discovery runs the programs.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
SECONDS=0
# -O1 and line tables only: a quicker build, stack traces still exact.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" \
  -DHALVEX_SANITIZE=ON -DHALVEX_BUILD_BENCH=OFF
cmake --build build-asan -j "$(nproc)"
echo "sanitizer build: ${SECONDS} s"
SECONDS=0
(cd build-asan && ctest --output-on-failure --timeout 600 -j 2)
echo "sanitizer tests: ${SECONDS} s"

SECONDS=0
bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
echo "fuzz build and runs: ${SECONDS} s"
