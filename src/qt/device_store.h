// The active backend's devices on the UI thread: the one list every device page shows, fed only
// by the service's DeviceFeed. It adds what the UI alone knows: the state a command shows before
// the server confirms it (rolled back when the command fails), whether what is held is current,
// and each record's fingerprint and search key, worked out where the feed told the change.
//
// The records are the feed's own list, shared, never a copy of it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "backend/service.h"
#include "models/device.h"
#include "util/instant.h"

namespace velmo::qt {

class DeviceStore : public QObject {
  Q_OBJECT

 public:
  enum class State {
    Loading,  // nothing held yet
    Failed,   // nothing held, and the server cannot be read (error())
    Ready,    // a list is held (perhaps empty)
  };
  using Index = std::unordered_map<std::string, int>;

  // A change of the feed made ready for the UI thread where the feed told it: the fingerprints
  // and search keys of the records it touched, and where they sit.
  struct Update {
    core::FeedChange change;
    // Whole list anew (structural or first): every record, with a new index. Otherwise the rows
    // that changed, each with its record's fingerprint and key.
    bool relaid = false;
    std::shared_ptr<const Index> index;
    std::vector<int> rows;
    std::vector<uint64_t> prints;
    std::vector<QString> keys;
  };

  // Makes the feed's changes ready, one at a time in the feed's order, on whatever thread tells
  // them: it keeps the fingerprints of the list as the store will hold it once they land.
  class Preparer {
   public:
    Update Prepare(core::FeedChange change);

   private:
    static void note(Update& u, int row, uint64_t print, const core::Device& d);
    std::vector<uint64_t> prints_;
    std::shared_ptr<const Index> index_;
  };

  explicit DeviceStore(QObject* parent = nullptr);
  ~DeviceStore() override;

  // Feeds the store from the service's feeds and status, and starts the active backend's feed.
  void Attach(const core::ServicePtr& service, core::FeedOptions options = {});

  State state() const { return state_; }
  // The feed's version of the last change taken (0: none yet).
  uint64_t version() const { return version_; }
  // Why nothing could be read (state Failed).
  const std::optional<core::Error>& error() const { return error_; }
  // The records held are the last known ones, not current: the server cannot be read now.
  bool stale() const { return stale_; }
  // The list held is one remembered from an earlier run, current as of this time, until the
  // server's first answer replaces it.
  const std::optional<core::Instant>& asOf() const { return asOf_; }

  int size() const { return list_ ? static_cast<int>(list_->size()) : 0; }
  // The record in `row` as shown: a command's expected state while it is on its way.
  const core::Device& at(int row) const;
  uint64_t printAt(int row) const { return prints_[static_cast<size_t>(row)]; }
  const QString& keyAt(int row) const { return keys_[static_cast<size_t>(row)]; }
  // The row of a record by ID, or -1.
  int rowOf(std::string_view id) const;
  // The record as shown, or null.
  const core::Device* find(std::string_view id) const;
  // The feed's records as it told them, without the commands' shown state.
  std::span<const core::Device> records() const {
    return list_ ? std::span<const core::Device>(*list_) : std::span<const core::Device>();
  }

  bool alarmActive() const { return alarmActive_; }
  const core::Instant& alarmSince() const { return alarmSince_; }
  // The backend's rooms, in the order to offer them.
  const std::vector<core::Room>& rooms() const { return rooms_; }

  // A command on its way: `shown` is what the device's card shows until the last command on it
  // ends; then the held record shows again (the server's answer, or the state before on failure).
  void BeginCommand(const core::Device& shown);
  void EndCommand(std::string_view id);
  bool Pending(std::string_view id) const;
  // Any command on its way.
  bool Pending() const { return !overlay_.empty(); }

  // Takes a change of the feed, prepared where the feed told it. UI thread.
  void Apply(Update update);
  // A whole list made ready for Apply, as the first after a reset; any thread.
  static Update PrepareAnew(core::FeedChange change);
  // Prepares and takes a change at once, on the UI thread: a list known without a feed (tests).
  // Not while attached to a feed.
  void Take(core::FeedChange change);
  // Takes the connection status of the active backend. UI thread.
  void SetStatus(const core::ConnectionStatus& status);
  // Folds every search key again: the state texts are read in a new language.
  void RefreshTexts();

 signals:
  // Rows came, went or moved: before and after the store takes them.
  void aboutToReset();
  void reset();
  // Records changed in place, by row, in ascending order.
  void rowsChanged(const std::vector<int>& rows);
  void stateChanged();
  void staleChanged(bool stale);
  // The held list became a remembered one, or the server's answer replaced it.
  void asOfChanged();
  void alarmChanged();
  void roomsChanged();
  // Every change the feed told, as it told it (after the store took it).
  void fed(const core::FeedChange& change);

 private:
  std::shared_ptr<Preparer> preparer_;
  void clear();
  void updateAlarm();
  void updateStale();
  // The print and key of a row from what it shows now.
  void renote(int row);

  std::shared_ptr<const std::vector<core::Device>> list_;
  std::shared_ptr<const Index> index_;
  std::vector<uint64_t> prints_;
  std::vector<QString> keys_;
  struct Overlay {
    core::Device shown;
    int commands = 0;
  };
  std::unordered_map<std::string, Overlay> overlay_;
  std::vector<core::Room> rooms_;
  State state_ = State::Loading;
  std::optional<core::Error> error_;
  bool stale_ = false;
  bool failing_ = false;
  std::optional<core::Instant> asOf_;
  bool alarmActive_ = false;
  core::Instant alarmSince_;
  uint64_t version_ = 0;
};

}  // namespace velmo::qt
