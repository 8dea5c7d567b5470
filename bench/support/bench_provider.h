// A provider that serves N devices made from the demo set, for benchmarks at scale.
#pragma once

#include "backend/mock/mock_provider.h"

namespace velmo::bench {

class ScaledProvider final : public velmo::mock::MockProvider {
 public:
  explicit ScaledProvider(size_t n) {
    const auto base = velmo::mock::generateMockDevices();
    devices_.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      core::Device d = base[i % base.size()];
      d.ID += "_" + std::to_string(i);
      devices_.push_back(std::move(d));
    }
  }
  core::Result<std::vector<core::Device>> GetDevices(const core::Context&) override {
    return devices_;
  }

 private:
  std::vector<core::Device> devices_;
};

}  // namespace velmo::bench
