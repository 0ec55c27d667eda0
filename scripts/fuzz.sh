#!/usr/bin/env bash
# Builds the fuzz targets (clang-14, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for the given
# number of seconds (default 60). Every target checks its function against
# an oracle of its own; a crash, a sanitizer report or a wrong answer ends
# the run with the input that caused it saved in build-fuzz/artifacts/.
#   bash scripts/fuzz.sh [seconds per target] [target name ...]
# Inputs found along the way go to build-fuzz/corpus/<target>/, never into
# the seed corpus in fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
seconds="${1:-60}"
shift || true

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DHALVEX_FUZZ=ON -DHALVEX_SANITIZE=ON \
  -DHALVEX_BUILD_TESTS=OFF -DHALVEX_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target halvex_fuzzers

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LC_ALL=C
targets=("$@")
if ((${#targets[@]} == 0)); then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
mkdir -p build-fuzz/artifacts
status=0
for t in "${targets[@]}"; do
  # Absolute paths: some targets work in a temporary folder of their own.
  work="$root/build-fuzz/corpus/$t"
  mkdir -p "$work"
  log="$root/build-fuzz/$t.log"
  # Runs are counted by libFuzzer itself; the last stat line says how many.
  if "$root/build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 \
       -max_len=4096 -artifact_prefix="$root/build-fuzz/artifacts/$t-" \
       "$work" "$root/fuzz/corpus/$t" >"$log" 2>&1; then
    result=passed
  else
    result=FAILED
    status=1
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  echo "fuzz_$t: $result, ${runs:-?} runs in ${seconds} s"
  if [[ $result == FAILED ]]; then
    grep -E "check failed|ERROR|SUMMARY|runtime error|^text|^Test unit" "$log" | head -20 || true
    echo "full output: $log"
  fi
done
exit "$status"
