#!/usr/bin/env bash
# Installs what is missing, builds Velmo with its tests, and runs them.
#
#   scripts/test.sh              the Release build in build/, warnings as errors, and every test
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build of the tests
#                                in build-asan/ with clang 16 (LeakSanitizer on the core tests),
#                                and every test
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
  esac
done

"$(dirname "$0")/deps.sh"

jobs=$(nproc 2>/dev/null || echo 2)
# The tests mostly wait on loopback servers and timers: every shard at once (four per core), so
# that the longest starts first.
test_jobs=$((jobs * 4))
if [ "$sanitize" -eq 0 ]; then
  build=${VELMO_BUILD_DIR:-build}
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_WERROR=ON >/dev/null
  cmake --build "$build" -j "$jobs"
  ctest --test-dir "$build" --output-on-failure -j "$test_jobs"
  exit 0
fi

# The instrumented build, which scripts/fuzz.sh shares: what the tests and the fuzzers need, no
# benchmarks and no application binary.
. "$(dirname "$0")/instrumented.sh"
configure_instrumented
cmake --build "$instrumented_build" -j "$jobs" --target velmo_tests velmo_fuzz
ctest --test-dir "$instrumented_build" --output-on-failure -j "$test_jobs"
