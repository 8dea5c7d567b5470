// One libFuzzer program for every target; VELMO_FUZZ_TARGET names the one to run.
//   VELMO_FUZZ_TARGET=config build-fuzz/tests/fuzz/velmo_fuzz CORPUS_DIR ...
//   VELMO_FUZZ_TARGET=list build-fuzz/tests/fuzz/velmo_fuzz     (each target and its seed folders)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_targets.h"

namespace {
const velmo::fuzz::Target* target = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* name = std::getenv("VELMO_FUZZ_TARGET");
  if (name && std::string_view(name) == "list") {
    for (const auto& t : velmo::fuzz::Targets()) {
      std::printf("%.*s", static_cast<int>(t.name.size()), t.name.data());
      for (auto seed : t.seeds)
        std::printf(" %.*s", static_cast<int>(seed.size()), seed.data());
      std::printf("\n");
    }
    std::exit(0);
  }
  target = name ? velmo::fuzz::FindTarget(name) : nullptr;
  if (!target) {
    std::fprintf(stderr, "set VELMO_FUZZ_TARGET to one of the targets (VELMO_FUZZ_TARGET=list)\n");
    std::exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  target->run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
