// A 64-bit digest of every field of a device record, metadata included, so that a refresh can
// tell changed records from unchanged ones by comparing numbers computed off the UI thread.
#pragma once

#include <cstdint>
#include <vector>

#include "models/device.h"

namespace velmo::core {

uint64_t DeviceFingerprint(const Device& d);
std::vector<uint64_t> DeviceFingerprints(const std::vector<Device>& devices);

}  // namespace velmo::core
