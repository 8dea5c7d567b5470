#!/usr/bin/env bash
# Builds the libFuzzer targets in the instrumented build (clang, AddressSanitizer +
# UndefinedBehaviorSanitizer; build-asan/, shared with scripts/test.sh --sanitize) and runs each
# one for SECONDS (default 60), as many side by side as there are cores.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Each target keeps its growing corpus in build-asan/corpus/<target>/ (seeded from the folders
# the target names) and leaves crashing inputs in build-asan/crashes/<target>/. A crash fails the
# script; copy its input to tests/fixtures/fuzz-regressions/<target>/ once fixed, where the core
# tests replay it. Totals go to build-asan/fuzz-log.tsv (date, target, seconds, runs, result).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true

. "$(dirname "$0")/instrumented.sh"
configure_instrumented
build=$instrumented_build
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" -j "$jobs" --target velmo_fuzz
fuzzer="$build/tests/fuzz/velmo_fuzz"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-16/bin/llvm-symbolizer}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# One target for the given time; its exit status goes to $build/fuzz-<name>.status.
run_target() {
  local name=$1 seeds=$2 status=0
  local corpus="$build/corpus/$name" crashes="$build/crashes/$name"
  mkdir -p "$corpus" "$crashes"
  # shellcheck disable=SC2086 # the seed folders are separate arguments
  VELMO_FUZZ_TARGET="$name" "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$crashes/" \
    "$corpus" $seeds >"$build/fuzz-$name.log" 2>&1 || status=$?
  echo "$status" >"$build/fuzz-$name.status"
}

# Each target is single-threaded: one per core at a time.
names=()
while read -r name seeds; do
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  names+=("$name")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$name" "$seeds" &
done < <(VELMO_FUZZ_TARGET=list "$fuzzer")
wait

failed=()
total_runs=0
for name in "${names[@]}"; do
  log="$build/fuzz-$name.log"
  status=$(cat "$build/fuzz-$name.status" 2>/dev/null || echo 1)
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
    ls "$build/crashes/$name" >&2
  fi
done

echo "total: $total_runs runs"
echo "fuzz: $((${#names[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "crashed: ${failed[*]} (inputs in $build/crashes/, logs in $build/fuzz-*.log)" >&2
  exit 1
fi
