# Sourced by scripts/test.sh --sanitize and scripts/fuzz.sh: the one instrumented build both use.
# clang 16 (the first Debian clang whose C++ front end handles libstdc++ 12's std::expected) with
# AddressSanitizer and UndefinedBehaviorSanitizer, the core also instrumented for libFuzzer's
# coverage: the tests and the fuzz targets share the compiled libraries instead of each compiling
# them again.
instrumented_build=${VELMO_SANITIZE_BUILD_DIR:-build-asan}

configure_instrumented() {
  "$(dirname "${BASH_SOURCE[0]}")/deps.sh" clang-16 libclang-rt-16-dev llvm-16
  cmake -S . -B "$instrumented_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-16 -DVELMO_WERROR=ON -DVELMO_BUILD_BENCH=OFF -DVELMO_FUZZ=ON \
    "-DVELMO_SANITIZE=address;undefined" >/dev/null
}
