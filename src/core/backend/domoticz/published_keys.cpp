/*
 * Tells whether a pinned-key string is in the given list; an empty key never counts as published.
 */
#include "backend/domoticz/published_keys.h"

#include <algorithm>

namespace velmo::domoticz {

bool IsPublishedKey(std::string_view key, std::span<const std::string_view> published) {
  return !key.empty() && std::ranges::find(published, key) != published.end();
}

}  // namespace velmo::domoticz
