// N devices made from the demo set, and a provider serving them, for benchmarks at scale.
#pragma once

#include <string>
#include <vector>

#include "backend/mock/mock_provider.h"

namespace velmo::bench {

// N devices cycling through the demo set, each with an ID of its own.
inline std::vector<core::Device> ScaledDevices(size_t n) {
  const auto base = velmo::mock::generateMockDevices();
  std::vector<core::Device> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    core::Device d = base[i % base.size()];
    d.ID.append("_").append(std::to_string(i));
    out.push_back(std::move(d));
  }
  return out;
}

class ScaledProvider final : public velmo::mock::MockProvider {
 public:
  explicit ScaledProvider(size_t n) : devices_(ScaledDevices(n)) {}
  core::Result<std::vector<core::Device>> GetDevices(const core::Context&) override {
    return devices_;
  }

 private:
  std::vector<core::Device> devices_;
};

}  // namespace velmo::bench
