#include "models/meta_key.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_set>

#include "models/metadata_keys.h"

namespace velmo::core {

namespace {

// The keys the program writes itself: found without a lock, since every stored file names
// these.
constexpr auto kVocabulary = [] {
  auto keys = std::to_array<std::string_view>({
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
  std::ranges::sort(keys);
  return keys;
}();

}  // namespace

std::string_view MetaKey::Keep(std::string_view text) {
  if (text.empty()) return "";
  if (auto it = std::ranges::lower_bound(kVocabulary, text);
      it != kVocabulary.end() && *it == text) {
    return *it;
  }
  // Node-based: a kept text never moves. Never freed, so a view of one outlives every map.
  static std::mutex mu;
  static auto& kept = *new std::unordered_set<std::string>();
  std::lock_guard lock(mu);
  if (auto it = kept.find(std::string(text)); it != kept.end()) return *it;
  if (kept.size() >= kMaxKept) return {};
  return *kept.emplace(text).first;
}

}  // namespace velmo::core
