#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs each one for SECONDS (default 60).
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Each target keeps its growing corpus in build-fuzz/corpus/<target>/ (seeded from the folders the
# target names) and leaves crashing inputs in build-fuzz/crashes/<target>/. A crash fails the
# script; copy its input to tests/fixtures/fuzz-regressions/<target>/ once fixed, where the core
# tests replay it. Totals go to build-fuzz/fuzz-log.tsv (date, target, seconds, runs, result).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true

# clang 16: the first Debian clang whose C++ front end handles libstdc++ 12's std::expected.
"$(dirname "$0")/deps.sh" clang-16 libclang-rt-16-dev llvm-16
build=${VELMO_FUZZ_BUILD_DIR:-build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
  -DVELMO_FUZZ=ON "-DVELMO_SANITIZE=address;undefined" \
  -DVELMO_BUILD_UI=OFF -DVELMO_BUILD_TESTS=OFF -DVELMO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target velmo_fuzz
fuzzer="$build/tests/fuzz/velmo_fuzz"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-16/bin/llvm-symbolizer}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
total_runs=0
while read -r name seeds; do
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  corpus="$build/corpus/$name"
  crashes="$build/crashes/$name"
  mkdir -p "$corpus" "$crashes"
  log="$build/fuzz-$name.log"
  status=0
  # shellcheck disable=SC2086 # the seed folders are separate arguments
  VELMO_FUZZ_TARGET="$name" "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$crashes/" \
    "$corpus" $seeds >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  runs=${runs:-0}
  total_runs=$((total_runs + runs))
  result=ok
  if [ "$status" -ne 0 ]; then
    result=crash
    failed+=("$name")
  fi
  printf '%s\t%s\t%s\t%s\t%s\n' "$(date -u +%F)" "$name" "$seconds" "$runs" "$result" \
    >>"$build/fuzz-log.tsv"
  printf '%-15s %10s runs  %s\n' "$name" "$runs" "$result"
  if [ "$status" -ne 0 ]; then
    grep -E "^(==[0-9]+==ERROR|SUMMARY|fuzz property broken|.*runtime error)" "$log" | head -5 >&2 || true
    ls "$crashes" >&2
  fi
done < <(VELMO_FUZZ_TARGET=list "$fuzzer")

echo "total: $total_runs runs"
targets=$(grep -c . <<<"$(VELMO_FUZZ_TARGET=list "$fuzzer")")
[ $# -gt 0 ] && targets=$#
echo "fuzz: $((targets - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "crashed: ${failed[*]} (inputs in $build/crashes/, logs in $build/fuzz-*.log)" >&2
  exit 1
fi
