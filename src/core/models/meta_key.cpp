#include "models/meta_key.h"

#include <array>
#include <mutex>
#include <unordered_set>

#include "models/metadata_keys.h"
#include "util/text.h"

namespace velmo::core {

namespace {

// The keys the program writes itself: found without a lock, since every stored file names
// these.
constexpr auto kVocabulary = std::to_array<std::string_view>({
    meta::kRawStatus,       meta::kTypeImg,        meta::kHumidity,      meta::kHumidityStatus,
    meta::kBarometer,       meta::kDewPoint,       meta::kForecast,      meta::kTrend,
    meta::kHardwareID,      meta::kHardwareName,   meta::kDomoticzType,  meta::kSubType,
    meta::kSwitchType,      meta::kSwitchTypeVal,  meta::kImage,         meta::kCustomImage,
    meta::kFavorite,        meta::kProtected,      meta::kMaxDimLevel,   meta::kSelectorLevels,
    meta::kSelectorCurrent, meta::kLevelOffHidden, meta::kSelectorStyle, meta::kColor,
    meta::kTarget,          meta::kCurrent,        meta::kBattery,       meta::kTotalKWh,
    meta::kWindDirection,   meta::kWindBearing,    meta::kGust,          meta::kChill,
    meta::kRainRate,        meta::kToday,          meta::kTodayUnit,     meta::kCounterTotal,
    meta::kCounterUnit,     meta::kPowerReturn,    meta::kTodayReturn,   meta::kTemperature,
    meta::kBatteryLevel,    meta::kSignalLevel,    meta::kAlertLevel,    meta::kQuality,
    meta::kLevel,           meta::kPositionState,  meta::kInverted,      meta::kCanStop,
    meta::kSetpointMin,     meta::kSetpointMax,    meta::kSetpointStep,  meta::kColorMode,
    meta::kMeterKind,
});

// The vocabulary by a hash of length and three letters, probed in turn: a stored file names a
// key per entry, tens of thousands per list, and a search by comparisons cost a tenth of reading
// one.
struct VocabularyIndex {
  static constexpr size_t kSlots = 256;
  std::array<int8_t, kSlots> slot;
  static size_t Hash(std::string_view k) {
    auto c = [](char x) { return static_cast<size_t>(static_cast<unsigned char>(x)); };
    return (k.size() * 31 + c(k[0]) * 7 + c(k[k.size() - 1]) * 13 + c(k[k.size() / 2]) * 3) &
           (kSlots - 1);
  }
  VocabularyIndex() {
    static_assert(kVocabulary.size() < 128);
    slot.fill(-1);
    for (size_t i = 0; i < kVocabulary.size(); ++i) {
      size_t h = Hash(kVocabulary[i]);
      while (slot[h] >= 0)
        h = (h + 1) & (kSlots - 1);
      slot[h] = static_cast<int8_t>(i);
    }
  }
  std::string_view Find(std::string_view k) const {
    for (size_t h = Hash(k); slot[h] >= 0; h = (h + 1) & (kSlots - 1)) {
      const std::string_view v = kVocabulary[static_cast<size_t>(slot[h])];
      if (SameText(v, k)) return v;
    }
    return {};
  }
};

}  // namespace

std::string_view MetaKey::Keep(std::string_view text) {
  if (text.empty()) return "";
  static const VocabularyIndex vocabulary;
  if (auto v = vocabulary.Find(text); v.data()) return v;
  // Node-based: a kept text never moves. Never freed, so a view of one outlives every map.
  static std::mutex mu;
  static auto& kept = *new std::unordered_set<std::string>();
  std::lock_guard lock(mu);
  if (auto it = kept.find(std::string(text)); it != kept.end()) return *it;
  if (kept.size() >= kMaxKept) return {};
  return *kept.emplace(text).first;
}

}  // namespace velmo::core
