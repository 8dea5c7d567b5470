#include "models/meta_key.h"

#include <mutex>
#include <unordered_set>

#include "models/metadata_keys.h"
#include "util/text_index.h"

namespace velmo::core {

std::string_view MetaKey::Keep(std::string_view text) {
  if (text.empty()) return "";
  // Found without a lock: every stored file names these.
  static const TextIndex vocabulary(meta::kAll);
  if (const int i = vocabulary.Find(text); i >= 0) return meta::kAll[static_cast<size_t>(i)];
  // Node-based: a kept text never moves. Never freed, so a view of one outlives every map.
  // Looked up by the view itself, without a copy.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view t) const { return std::hash<std::string_view>{}(t); }
  };
  static std::mutex mu;
  static auto& kept = *new std::unordered_set<std::string, Hash, std::equal_to<>>();
  std::lock_guard lock(mu);
  if (auto it = kept.find(text); it != kept.end()) return *it;
  if (kept.size() >= kMaxKept) return {};
  return *kept.emplace(text).first;
}

}  // namespace velmo::core
