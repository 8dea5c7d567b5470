// The device grid's model: the held device records of one page, one card per row, in the
// provider's order. A refresh replaces records in place and reports only the rows that really
// changed, so that the view repaints nothing when nothing changed.
//
// A room choice and a search text narrow the rows the view sees to the matching records. Held
// positions (size, DeviceAt, IndexByID, ReplaceAt) always count every held record; the view's
// rows are mapped through HeldRow. Each record's search key is folded once, when the record
// changes, so that a keystroke only compares folded texts.
#pragma once

#include <QAbstractListModel>
#include <QStringList>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "components/device_card.h"
#include "models/device.h"

namespace velmo::components {

class DeviceListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    CardRole = Qt::UserRole,  // const DeviceCard*, what the delegate paints
    IDRole,
    TypeRole,
    StatusRole,
    StateTextRole,
    FavoriteRole,
    ControllableRole,
  };

  using Action = DeviceCard::Action;

  explicit DeviceListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The held records.
  int size() const { return static_cast<int>(cards_.size()); }
  const core::Device& DeviceAt(int row) const { return cards_[static_cast<size_t>(row)].device(); }
  std::vector<core::Device> Devices() const;
  // Row of the first record with this ID, or -1.
  int IndexByID(std::string_view id) const;
  const DeviceCard& CardAt(int row) const { return cards_[static_cast<size_t>(row)]; }

  // A full load: the list becomes the held list (a model reset).
  // `prints` are the devices' fingerprints and `keys` their SearchKeys when the caller computed
  // them off the UI thread.
  void SetDevices(std::vector<core::Device> devices, std::vector<uint64_t> prints = {},
                  std::vector<QString> keys = {});
  void Clear() { SetDevices({}); }
  // Replaces one record; reports the row only when the record differs. Returns whether it did.
  bool ReplaceAt(int row, const core::Device& device);
  // Replaces the record with the same ID, if held.
  bool ReplaceByID(const core::Device& device);
  // A refresh: every held record whose ID is in `fetched` (a later duplicate wins) and not in
  // `pending` takes the fetched version; held records missing from `fetched` stay, fetched ones
  // not held are not added. Returns the number of rows that changed.
  int ApplyRefresh(const std::vector<core::Device>& fetched,
                   const std::set<std::string, std::less<>>& pending = {},
                   const std::vector<uint64_t>* fetchedPrints = nullptr);

  // The page's actions, bound to every card: the body tap only for controllable devices, the
  // history tap always, the favourite tap (and with it the star) only when given.
  void SetActions(Action onTapped, Action onHistoryTapped, Action onFavoriteTapped);
  // The control panel action, bound to every card (the mark shows on cards that have a panel).
  void SetControlsAction(Action onControls);
  // The security panel context every card shows; rows are reported only when it changes.
  void SetAlarmContext(bool armedActive, core::Instant armedSince);
  bool alarmActive() const { return alarmActive_; }
  const core::Instant& alarmSince() const { return alarmSince_; }

  // Asks the view to repaint every row, e.g. after a theme change.
  void RepaintAll();
  // The held records are the last known ones: the server could not be read since. The cards are
  // drawn faded; rows are reported only when this changes.
  void SetStale(bool stale);
  bool Stale() const { return stale_; }
  // Whether `devices` has exactly the held records' IDs, in the same order.
  bool HoldsSameIDs(const std::vector<core::Device>& devices) const;

  // Taps reach the card of a view row through here (the delegate hands over the cell size).
  CardZone TapAt(int row, QSizeF cellSize, QPointF pos);

  // The narrowing. The search text matches a record when each of its words is part of the
  // record's name, room name, type or state text, ignoring case and accents; empty matches all.
  void SetSearchText(const QString& text);
  const QString& SearchText() const { return searchText_; }
  // Only records of this room ID; empty: every room.
  void SetRoomFilter(const std::string& roomID);
  const std::string& RoomFilter() const { return roomFilter_; }
  // Room names by ID, which the search matches in place of the IDs records carry.
  void SetRoomNames(std::map<std::string, std::string, std::less<>> names);
  bool Filtering() const { return !searchWords_.isEmpty() || !roomFilter_.empty(); }
  // The order of the rows the view sees: the provider's, by name (case and accents aside), or
  // the latest change first. Held positions keep the provider's order.
  enum class Order { Server, Name, LastChange };
  void SetOrder(Order order);
  Order order() const { return order_; }
  // The held position of a view row / of the index's row, and the view row of a held position
  // (-1 when narrowed away).
  int HeldRow(int row) const { return rows_[static_cast<size_t>(row)]; }
  int RowOfHeld(int held) const { return viewRow_[static_cast<size_t>(held)]; }
  const core::Device& DeviceFor(const QModelIndex& index) const {
    return DeviceAt(HeldRow(index.row()));
  }

 private:
  void bind(DeviceCard& card) const;
  // Puts `device` in `row` and rebinds the tap action when its controllability flips.
  void replace(size_t row, const core::Device& device, uint64_t print);
  // Takes held rows that changed: repaints the visible ones, or narrows again when one of them
  // came into or fell out of the narrowing.
  void reportRows(const std::vector<int>& rows);
  bool matches(size_t held) const;
  // Works out the visible rows again; the view is reset only when they differ.
  // Returns whether the rows changed.
  bool narrow();
  void rebuildRows();
  // The entry of the record's room in roomKeys_, added when new.
  int roomOf(const core::Device& d);

  std::vector<DeviceCard> cards_;
  // Fingerprint of each held record: a refresh compares numbers instead of whole records.
  std::vector<uint64_t> prints_;
  // Folded search key of each held record, and its room's entry in roomKeys_ (-1: none).
  std::vector<QString> keys_;
  std::vector<int> roomOf_;
  // Each room's folded name (its ID where no name is known), by ID.
  std::vector<QString> roomKeys_;
  std::map<std::string, int, std::less<>> roomIndex_;
  // View row -> held position, and held position -> view row or -1.
  std::vector<int> rows_;
  std::vector<int> viewRow_;
  QString searchText_;
  QStringList searchWords_;  // folded
  std::string roomFilter_;
  Order order_ = Order::Server;
  std::map<std::string, std::string, std::less<>> roomNames_;
  Action onTapped_, onHistoryTapped_, onFavoriteTapped_, onControlsTapped_;
  bool alarmActive_ = false;
  bool stale_ = false;
  core::Instant alarmSince_;
};

// What the search compares a record's words with, its room aside: the folded name, type and
// state text. Safe on any thread.
QString SearchKey(const core::Device& d);
std::vector<QString> SearchKeys(const std::vector<core::Device>& devices);

// Text as the search compares it: case-folded, accents and other marks dropped, compatibility
// forms (ligatures, full-width letters) and a few letters without a decomposition spelled out.
QString FoldForSearch(QStringView text);

}  // namespace velmo::components

Q_DECLARE_METATYPE(const velmo::components::DeviceCard*)
