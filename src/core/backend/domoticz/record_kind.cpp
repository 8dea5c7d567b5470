/*
 * Works out a record's shared device type, icon family and whether it can be operated, and caches
 * those results for the records of one answer. KindOf asks mapDeviceType for the type, then
 * rewrites the server's icon family through a run of overrides. KindMemo::Of hashes the same
 * fields KindOf reads into one of 256 slots and recomputes only when the slot is empty or holds a
 * different key, so a colliding kind simply evicts the one before it.
 */
#include "backend/domoticz/record_kind.h"

#include "backend/domoticz/type_mapping.h"
#include "models/device.h"
#include "util/text.h"

namespace velmo::domoticz {

namespace types = core::types;

RecordKind KindOf(const DomoticzDevice& r) {
  const std::string_view type =
      mapDeviceType(r.Type, r.SwitchType, r.SubType, r.TypeImg, r.SwitchTypeVal);
  // Icon family, later rules winning.
  std::string_view typeImg = r.TypeImg;
  // The overrides below run in order and each may overwrite the last, so a record matching several
  // keeps the final one: a "Usage"/"Electric" record ends as "power" whatever came before.
  if (type == types::kSelector) typeImg = "selector";
  if (type == types::kRGBLight) typeImg = "hue";
  if (type == types::kLock) typeImg = "lock";
  // The server draws humidity-only sensors with its thermometer.
  if (type == types::kSensorHumidity && typeImg == "temperature") typeImg = "humidity";
  if (r.SwitchTypeVal == 12 && r.Type == "Light/Switch") typeImg = "dusk";
  if (r.SubType == "Barometer" || r.SubType == "Pressure") typeImg = "barometer";
  if (r.SubType == "Voltage") typeImg = "voltage";
  if (r.SubType == "Alert") typeImg = "alert";
  if (r.Type == "Air Quality") typeImg = "air";
  if (r.Type == "Weight") typeImg = "scale";
  if (r.SubType == "Soil Moisture" || r.SubType == "Waterflow") typeImg = "irrigation";
  if (r.SubType == "Sound Level") typeImg = "speaker";
  if (r.SubType == "Distance") typeImg = "distance";
  // Only meters with a count for today and no current usage become gas or water; with
  // SwitchTypeVal 2 and sub type "Gas" the record ends as "water", because that line runs second.
  if (type == types::kEnergyMeter && !r.CounterToday.empty() && r.Usage.empty()) {
    if (r.SwitchTypeVal == 1 || r.SubType == "Gas") typeImg = "gas";
    if (r.SwitchTypeVal == 2) typeImg = "water";
  }
  // A custom image changes the family only when imageNameToTypeImg knows its name; "Generic" and
  // unknown names keep what came before.
  if (r.CustomImage > 0 && !r.Image.empty()) {
    if (auto family = imageNameToTypeImg(r.Image); !family.empty()) typeImg = family;
  }
  if (r.Image == "Generic" && r.SwitchType == "On/Off") typeImg = "power_toggle";
  if ((r.Type == "Usage" && r.SubType == "Electric") || r.Type == "kWh" || !r.Usage.empty()) {
    typeImg = "power";
  }

  return {type, typeImg, core::IsOperable(type)};
}

bool KindMemo::Key::operator==(const Key& o) const {
  return switchTypeVal == o.switchTypeVal && flags == o.flags && core::SameText(type, o.type) &&
         core::SameText(subType, o.subType) && core::SameText(switchType, o.switchType) &&
         core::SameText(typeImg, o.typeImg) && core::SameText(image, o.image);
}

// Flag bits 1, 2 and 4 hold a custom image, an empty count and an empty usage, the three facts
// KindOf tests besides the words, so records that differ only there never share a slot's kind.
const RecordKind& KindMemo::Of(const DomoticzDevice& r) {
  const Key key{r.Type,
                r.SubType,
                r.SwitchType,
                r.TypeImg,
                r.Image,
                r.SwitchTypeVal,
                static_cast<uint8_t>((r.CustomImage > 0 ? 1 : 0) |
                                     (r.CounterToday.empty() ? 2 : 0) | (r.Usage.empty() ? 4 : 0))};
  // Lengths and a letter or two of each word: enough to tell a house's kinds apart, and no
  // more reading than that.
  auto mix = [](uint64_t h, std::string_view t) {
    // Each word folds to its length in the low byte and its first, last and middle bytes above it:
    // "kWh" gives length 3 with 'k', 'h' and 'W' (index 3/2 = 1). Words that agree on all four
    // hash alike, and the full Key comparison tells them apart.
    const uint64_t w = t.empty() ? 0
                                 : t.size() | uint64_t{static_cast<unsigned char>(t.front())} << 8 |
                                       uint64_t{static_cast<unsigned char>(t.back())} << 16 |
                                       uint64_t{static_cast<unsigned char>(t[t.size() / 2])} << 24;
    return (h ^ w) * 0x9e3779b97f4a7c15;
  };
  uint64_t h =
      mix(mix(mix(mix(mix(static_cast<uint64_t>(key.switchTypeVal) << 3 | key.flags, key.type),
                      key.subType),
                  key.switchType),
              key.typeImg),
          key.image);
  // The top kBits bits of the hash pick the slot, 0 to 255 for kBits 8.
  Slot& slot = slots_[h >> (64 - kBits)];
  // On an empty slot or a different key the kind is recomputed and overwrites the slot; a
  // reference returned earlier then shows the new kind.
  if (!slot.used || !(slot.key == key)) {
    slot = {key, KindOf(r), true};
  }
  return slot.kind;
}

}  // namespace velmo::domoticz
