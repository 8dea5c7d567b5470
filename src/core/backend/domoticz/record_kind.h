// What a device record's kind words make of it, and the kinds of one answer remembered.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "backend/domoticz/domoticz_device.h"

namespace velmo::domoticz {

// What a record's kind words (type, sub type, switch type, icon family, image) make of it.
struct RecordKind {
  std::string_view type;     // the device type
  std::string_view typeImg;  // the icon family
  bool controllable = false;
};
RecordKind KindOf(const DomoticzDevice& d);

// The kinds worked out for the records of one answer, which a house repeats: a few dozen kinds
// over thousands of devices. Its views are into the answer: it lives no longer than the answer.
class KindMemo {
 public:
  const RecordKind& Of(const DomoticzDevice& d);

 private:
  struct Key {
    std::string_view type, subType, switchType, typeImg, image;
    int64_t switchTypeVal = 0;
    uint8_t flags = 0;  // the other facts the kind reads: a custom image, a count, a power
    bool operator==(const Key& o) const;
  };
  struct Slot {
    Key key;
    RecordKind kind;
    bool used = false;
  };
  static constexpr unsigned kBits = 8;
  std::array<Slot, size_t{1} << kBits> slots_{};
};

}  // namespace velmo::domoticz
