// Feeds a DeviceStore the way the feed does, without a provider: whole lists and changed records,
// each a change with the next version.
#pragma once

#include <memory>
#include <vector>

#include "backend/device_feed.h"
#include "qt/device_store.h"

namespace velmo::test {

class StoreFeeder {
 public:
  explicit StoreFeeder(qt::DeviceStore& store) : store_(store) {}

  // The whole list read again.
  void Set(std::vector<core::Device> all) {
    core::FeedChange c;
    c.whole = true;
    c.structural = !list_ || list_->size() != all.size();
    for (size_t i = 0; !c.structural && i < all.size(); ++i)
      c.structural = (*list_)[i].ID != all[i].ID;
    list_ = std::make_shared<const std::vector<core::Device>>(std::move(all));
    tell(std::move(c));
  }
  // Records changed (or new, appended), as a push brings them.
  void Change(std::vector<core::Device> changed) {
    auto next =
        std::make_shared<std::vector<core::Device>>(list_ ? *list_ : std::vector<core::Device>());
    core::FeedChange c;
    for (const core::Device& d : changed) {
      bool found = false;
      for (core::Device& held : *next) {
        if (held.ID == d.ID) {
          held = d;
          found = true;
          break;
        }
      }
      if (!found) {
        next->push_back(d);
        c.structural = true;
      }
    }
    c.changed = std::move(changed);
    list_ = std::move(next);
    tell(std::move(c));
  }
  void Rooms(std::vector<core::Room> rooms) {
    core::FeedChange c;
    c.rooms = std::make_shared<const std::vector<core::Room>>(std::move(rooms));
    tell(std::move(c));
  }

 private:
  void tell(core::FeedChange c) {
    c.version = ++version_;
    c.all = list_ ? list_ : std::make_shared<const std::vector<core::Device>>();
    if (!list_) list_ = c.all;
    store_.Take(std::move(c));
  }

  qt::DeviceStore& store_;
  std::shared_ptr<const std::vector<core::Device>> list_;
  uint64_t version_ = 0;
};

}  // namespace velmo::test
