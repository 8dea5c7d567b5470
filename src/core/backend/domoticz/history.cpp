// A device's history: the light log, and the text log for devices that have none.
#include "backend/domoticz/answer.h"
#include "backend/domoticz/device_decoding.h"
#include "backend/domoticz/domoticz_device.h"
#include "backend/domoticz/domoticz_provider.h"

namespace velmo::domoticz {

using core::Context;
using core::DeviceEvent;
using core::Result;

// Requires every entry of "result" to carry text Date and Data fields, even entries beyond the
// limit, so one malformed entry anywhere fails the whole log; only the first `limit` entries are
// kept, in answer order. A date that does not read gives a default Instant and the entry is still
// kept.
Result<std::vector<DeviceEvent>> decodeLog(json::element root, int64_t limit) {
  auto elements = resultElements(root);
  if (!elements) return std::unexpected(elements.error());
  std::vector<DeviceEvent> events;
  // Reserving the smaller of the two avoids reserving a huge limit for a short log; `limit` is
  // positive here because GetDeviceHistory replaces zero and negative limits.
  events.reserve(std::min<size_t>(elements->size(), static_cast<size_t>(limit)));
  for (const auto& e : *elements) {
    std::string_view date, data;
    if (auto r = readTextFields(e, "voce", {{"Date", &date}, {"Data", &data}}); !r) {
      return std::unexpected(r.error());
    }
    if (static_cast<int64_t>(events.size()) < limit) {
      events.push_back(
          DeviceEvent{parseServerDate(date, core::TimeZoneKind::UTC).value_or(core::Instant()),
                      std::string(data)});
    }
  }
  return events;
}

// A transport failure is passed on unchanged, while an unparsable body or a log that does not
// decode becomes a bad-answer error.
Result<std::vector<DeviceEvent>> DomoticzProvider::fetchLog(const Context& ctx,
                                                            const std::string& idx,
                                                            const std::string& param,
                                                            int64_t limit) const {
  auto answer = exchange(ctx, {{"type", "command"}, {"param", param}, {"idx", idx}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!answer->root) return failBadAnswer("errore parsing log: %w", answer->root.error());
  auto events = decodeLog(*answer->root, limit);
  if (!events) return failBadAnswer("errore parsing log: %w", events.error());
  return events;
}

Result<std::vector<DeviceEvent>> DomoticzProvider::GetDeviceHistory(const Context& ctx,
                                                                    const std::string& id,
                                                                    int64_t limit) {
  if (limit <= 0) limit = kDefaultHistoryLimit;
  // Scene ids carry a prefix that the server does not know: kScenePrefix + "12" is sent as idx
  // "12".
  if (isSceneID(id)) {
    return fetchLog(ctx, id.substr(kScenePrefix.size()), "getscenelog", limit);
  }
  auto light = fetchLog(ctx, id, "getlightlog", limit);
  // A failed or empty light log falls back to the text log, and the text log's result (error
  // included) is what the caller gets.
  if (light && !light->empty()) return light;
  return fetchLog(ctx, id, "gettextlog", limit);
}

}  // namespace velmo::domoticz
