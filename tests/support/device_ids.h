// A device list's IDs in order, so that one expectation compares a whole list.
#pragma once

#include <string>
#include <vector>

#include "models/device.h"

namespace velmo::test {

inline std::vector<std::string> IDs(const std::vector<core::Device>& devices) {
  std::vector<std::string> ids;
  ids.reserve(devices.size());
  for (const auto& d : devices)
    ids.push_back(d.ID);
  return ids;
}

}  // namespace velmo::test
