/*
 * Keeps the UI thread's view of the device feed. Each change first goes through Preparer::Prepare
 * on the thread that told it, which works out the index, fingerprints and search keys of what the
 * change touched. Attach posts the result to the UI thread, where Apply swaps it in and emits
 * reset or rowsChanged. The Preparer holds fingerprints of the feed's records and the store holds
 * those of what it shows, so the two may differ on rows under a command overlay.
 */
#include "qt/device_store.h"

#include <algorithm>
#include <numeric>

#include "models/device_fingerprint.h"
#include "qt/background.h"
#include "qt/search_fold.h"

namespace velmo::qt {

using core::Device;

// A reset or a change without a list forgets the index and fingerprints, so the next list that
// comes is laid out anew.
DeviceStore::Update DeviceStore::Preparer::Prepare(core::FeedChange change) {
  Update u;
  if (change.reset || !change.all) {
    prints_.clear();
    index_.reset();
    u.change = std::move(change);
    return u;
  }
  const std::vector<Device>& all = *change.all;
  // The old fingerprints must line up row by row with the new list. On a structural change, with
  // no index yet, or when the count moved (10 held, 11 told), everything is rebuilt and sent
  // whole.
  if (change.structural || !index_ || all.size() != prints_.size()) {
    auto index = std::make_shared<Index>();
    index->reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i)
      index->emplace(all[i].ID, static_cast<int>(i));  // the first of a repeated ID
    prints_ = core::DeviceFingerprints(all);
    index_ = index;
    u.relaid = true;
    u.index = std::move(index);
    u.prints = prints_;
    u.keys = SearchKeys(all);
  } else if (change.whole) {
    // The same devices read again: only those whose fingerprint moved are told.
    std::vector<uint64_t> prints = core::DeviceFingerprints(all);
    for (size_t i = 0; i < all.size(); ++i) {
      if (prints[i] == prints_[i]) continue;
      note(u, static_cast<int>(i), prints[i], all[i]);
    }
    prints_ = std::move(prints);
  } else {
    // Changed records are located by ID through the index, and IDs it does not hold are dropped.
    // Sorting and removing duplicates gives ascending rows, each told once: IDs a, c, a at rows 4,
    // 1, 4 become rows 1, 4.
    std::vector<int> rows;
    rows.reserve(change.changed.size());
    for (const Device& d : change.changed) {
      if (auto it = index_->find(d.ID); it != index_->end()) rows.push_back(it->second);
    }
    std::ranges::sort(rows);
    const auto [from, to] = std::ranges::unique(rows);
    rows.erase(from, to);
    for (const int row : rows) {
      // The fingerprint is taken from the list's record at that row, and the row is skipped when
      // that fingerprint has not moved.
      const Device& held = all[static_cast<size_t>(row)];
      const uint64_t print = core::DeviceFingerprint(held);
      if (print == prints_[static_cast<size_t>(row)]) continue;
      prints_[static_cast<size_t>(row)] = print;
      note(u, row, print, held);
    }
  }
  u.change = std::move(change);
  return u;
}

void DeviceStore::Preparer::note(Update& u, int row, uint64_t print, const Device& d) {
  u.rows.push_back(row);
  u.prints.push_back(print);
  u.keys.push_back(SearchKey(d));
}

DeviceStore::DeviceStore(QObject* parent)
    : QObject(parent), preparer_(std::make_shared<Preparer>()) {}

DeviceStore::~DeviceStore() = default;

void DeviceStore::Attach(const core::ServicePtr& service, core::FeedOptions options) {
  QPointer<DeviceStore> self(this);
  auto preparer = preparer_;
  // Prepare runs on the feed's thread inside its callback, and only the finished Update is posted
  // to the UI thread. The captured Preparer outlives the store.
  service->EnableFeeds(options, [self, preparer](const core::FeedChange& change) {
    PostToUi(self, [self, update = preparer->Prepare(change)]() mutable {
      self->Apply(std::move(update));
    });
  });
  service->AddStatusListener([self](const core::ConnectionStatus& status) {
    PostToUi(self, [self, status] { self->SetStatus(status); });
  });
  // The feed starts with its first reader.
  (void)service->Feed();
}

const Device& DeviceStore::at(int row) const {
  const Device& held = (*list_)[static_cast<size_t>(row)];
  if (!overlay_.empty()) {
    if (auto it = overlay_.find(held.ID); it != overlay_.end()) return it->second.shown;
  }
  return held;
}

int DeviceStore::rowOf(std::string_view id) const {
  if (!index_) return -1;
  const auto it = index_->find(std::string(id));
  return it == index_->end() ? -1 : it->second;
}

const Device* DeviceStore::find(std::string_view id) const {
  const int row = rowOf(id);
  return row < 0 ? nullptr : &at(row);
}

// A repeated command on the same device replaces what is shown and raises the count, so the
// overlay stays until every command on it has ended. The row repaints only if its fingerprint
// moved.
void DeviceStore::BeginCommand(const Device& shown) {
  Overlay& o = overlay_[shown.ID];
  o.shown = shown;
  ++o.commands;
  if (const int row = rowOf(shown.ID); row >= 0) {
    const uint64_t before = prints_[static_cast<size_t>(row)];
    renote(row);
    if (prints_[static_cast<size_t>(row)] != before) emit rowsChanged({row});
  }
}

void DeviceStore::EndCommand(std::string_view id) {
  const auto it = overlay_.find(std::string(id));
  if (it == overlay_.end() || --it->second.commands > 0) return;
  overlay_.erase(it);
  if (const int row = rowOf(id); row >= 0) {
    const uint64_t before = prints_[static_cast<size_t>(row)];
    renote(row);
    if (prints_[static_cast<size_t>(row)] != before) emit rowsChanged({row});
  }
}

bool DeviceStore::Pending(std::string_view id) const {
  return overlay_.contains(std::string(id));
}

void DeviceStore::renote(int row) {
  const Device& d = at(row);
  prints_[static_cast<size_t>(row)] = core::DeviceFingerprint(d);
  keys_[static_cast<size_t>(row)] = SearchKey(d);
}

void DeviceStore::Apply(Update update) {
  const core::FeedChange& change = update.change;
  if (change.reset || !change.all) {
    version_ = 0;
    clear();
    return;
  }
  version_ = change.version;
  if (change.rooms) {
    rooms_ = *change.rooms;
    emit roomsChanged();
  }
  if (update.relaid) {
    emit aboutToReset();
    list_ = change.all;
    index_ = std::move(update.index);
    prints_ = std::move(update.prints);
    keys_ = std::move(update.keys);
    // The prepared prints and keys describe the records, so rows under a command are worked out
    // again from what they show.
    for (const auto& [id, o] : overlay_) {
      if (const int row = rowOf(id); row >= 0) renote(row);
    }
    const bool wasReady = state_ == State::Ready;
    state_ = State::Ready;
    error_.reset();
    emit reset();
    // After the reset: its own repaint must reach rows the views already know.
    updateAlarm();
    if (!wasReady) emit stateChanged();
  } else if (list_) {
    list_ = change.all;
    std::vector<int> shown;
    shown.reserve(update.rows.size());
    bool alarm = false;
    for (size_t k = 0; k < update.rows.size(); ++k) {
      const int row = update.rows[k];
      const Device& held = (*list_)[static_cast<size_t>(row)];
      alarm = alarm || held.Type == core::types::kAlarmPanel;
      // A card with a command on its way keeps what the command shows.
      if (overlay_.contains(held.ID)) continue;
      // Overlaid rows skip this step and keep the overlay's fingerprint, so EndCommand's renote
      // sees the server's record as a change and repaints the row.
      prints_[static_cast<size_t>(row)] = update.prints[k];
      keys_[static_cast<size_t>(row)] = std::move(update.keys[k]);
      shown.push_back(row);
    }
    if (alarm) updateAlarm();
    if (!shown.empty()) emit rowsChanged(shown);
  }
  // A remembered list sets asOf. The first whole list without it, arriving while one was
  // remembered, clears it and updates staleness.
  if (change.asOf || (change.whole && asOf_)) {
    asOf_ = change.asOf;
    emit asOfChanged();
    updateStale();
  }
  if (change.whole || !change.changed.empty()) emit fed(change);
}

void DeviceStore::updateStale() {
  const bool stale = list_ != nullptr && (failing_ || asOf_.has_value());
  if (stale == stale_) return;
  stale_ = stale;
  emit staleChanged(stale_);
}

DeviceStore::Update DeviceStore::PrepareAnew(core::FeedChange change) {
  return Preparer().Prepare(std::move(change));
}

void DeviceStore::Take(core::FeedChange change) {
  Apply(preparer_->Prepare(std::move(change)));
}

void DeviceStore::SetStatus(const core::ConnectionStatus& status) {
  using S = core::ConnectionStatus::State;
  const bool failing = status.state == S::Offline || status.state == S::LoginRefused;
  if (status.state == S::Unknown) return;
  failing_ = failing;
  updateStale();
  // While a list is held, the status only moves staleness; state and error change only when
  // nothing is held.
  if (!list_) {
    const State next = failing ? State::Failed : State::Loading;
    const bool changed =
        next != state_ || (failing && (!error_ || status.error->message != error_->message));
    state_ = next;
    if (failing && status.error) {
      error_ = *status.error;
    } else {
      error_.reset();
    }
    if (changed) emit stateChanged();
  }
}

// Keys come from at(), so rows under a command fold their shown state; no signal follows.
void DeviceStore::RefreshTexts() {
  for (int row = 0; row < size(); ++row)
    keys_[static_cast<size_t>(row)] = SearchKey(at(row));
}

void DeviceStore::clear() {
  emit aboutToReset();
  list_.reset();
  index_.reset();
  prints_.clear();
  keys_.clear();
  // Overlays go too, so an EndCommand arriving later finds nothing and returns.
  overlay_.clear();
  const bool hadRooms = !rooms_.empty();
  rooms_.clear();
  state_ = State::Loading;
  error_.reset();
  emit reset();
  updateAlarm();
  emit stateChanged();
  if (hadRooms) emit roomsChanged();
  if (asOf_) {
    asOf_.reset();
    emit asOfChanged();
  }
  if (stale_) {
    stale_ = false;
    emit staleChanged(false);
  }
}

// Only the first alarm panel in the list is read; with no list or no panel, the alarm is inactive
// with a default time.
void DeviceStore::updateAlarm() {
  bool active = false;
  core::Instant since;
  if (list_) {
    for (const Device& d : *list_) {
      if (d.Type != core::types::kAlarmPanel) continue;
      active = core::AlarmPanelActive(d);
      since = d.LastUpdate;
      break;
    }
  }
  if (active == alarmActive_ && since == alarmSince_) return;
  alarmActive_ = active;
  alarmSince_ = since;
  emit alarmChanged();
}

}  // namespace velmo::qt
