// The fuzz targets: every decoder that reads input from outside the program (server answers,
// config.json, secret files), each fed raw bytes the way the program receives them, with the
// properties that must hold for any input. A broken property aborts with a message.
//
// The same functions serve the libFuzzer programs (fuzz_main.cpp, built with clang by
// scripts/fuzz.sh) and the core tests, which replay the seed corpora and every input that once
// found a fault (tests/fixtures/fuzz-regressions/<target>/).
#pragma once

#include <span>
#include <string_view>

namespace velmo::fuzz {

struct Target {
  std::string_view name;
  void (*run)(std::string_view input);
  // Seed corpus folders, relative to the source tree.
  std::span<const std::string_view> seeds;
};

std::span<const Target> Targets();
const Target* FindTarget(std::string_view name);

}  // namespace velmo::fuzz
