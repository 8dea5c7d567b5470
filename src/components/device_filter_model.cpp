/*
 * Keeps a page's rows as two vectors: the source rows it shows in display order (rows_) and, per
 * source row, its display row or -1 (rowOf_). rebuildRows fills both from the page's filter, the
 * room filter, the narrowing and the folded search words, then sorts. Every setter calls narrow,
 * which resets the view only if the row list differs. A source reset rebuilds inside the source's
 * own reset pair. A data change is passed on as proxy rows, or calls narrow when a record may
 * join, leave or move. Folded room names are cached per room ID and per source row.
 */
#include "components/device_filter_model.h"

#include <algorithm>

#include "components/device_list_model.h"
#include "qt/search_fold.h"

namespace velmo::components {

using core::Device;

DeviceFilterModel::DeviceFilterModel(Filter filter, QObject* parent)
    : QAbstractProxyModel(parent), filter_(std::move(filter)) {}

// Old connections go first, so a previous source's signals no longer reach this proxy; a source
// that is not a DeviceListModel leaves source_ null, the base gets null too, and the proxy shows
// no rows.
void DeviceFilterModel::setSourceModel(QAbstractItemModel* source) {
  beginResetModel();
  for (const auto& c : sourceConnections_)
    disconnect(c);
  sourceConnections_.clear();
  source_ = qobject_cast<DeviceListModel*>(source);
  rowRoomKeys_.clear();
  QAbstractProxyModel::setSourceModel(source_);
  if (source_) {
    sourceConnections_ = {
        connect(source_, &QAbstractItemModel::modelAboutToBeReset, this,
                [this] { beginResetModel(); }),
        connect(source_, &QAbstractItemModel::modelReset, this,
                [this] {
                  // The source's rows may have moved, so the per-row room pointers no longer line
                  // up; the rows are rebuilt before endResetModel so the view reads the new ones.
                  rowRoomKeys_.clear();
                  rebuildRows();
                  endResetModel();
                }),
        connect(source_, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& tl, const QModelIndex& br, const QList<int>& roles) {
                  sourceDataChanged(tl, br, roles);
                }),
        connect(source_->Store(), &qt::DeviceStore::roomsChanged, this, [this] { roomsChanged(); }),
    };
  }
  rebuildRows();
  endResetModel();
}

QModelIndex DeviceFilterModel::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || column != 0 || row < 0 || row >= rowCount()) return {};
  return createIndex(row, column);
}

QModelIndex DeviceFilterModel::parent(const QModelIndex&) const {
  return {};
}

int DeviceFilterModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DeviceFilterModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 1;
}

QModelIndex DeviceFilterModel::mapToSource(const QModelIndex& proxyIndex) const {
  // The row bound catches an index kept from before a narrow shortened rows_.
  if (!source_ || !proxyIndex.isValid() || proxyIndex.row() >= rowCount()) return {};
  return source_->index(rows_[static_cast<size_t>(proxyIndex.row())], 0);
}

QModelIndex DeviceFilterModel::mapFromSource(const QModelIndex& sourceIndex) const {
  // rowOf_ is sized to the source's row count at the last rebuild, so a source row beyond it maps
  // to no row.
  if (!sourceIndex.isValid() || sourceIndex.row() >= static_cast<int>(rowOf_.size())) return {};
  const int row = rowOf_[static_cast<size_t>(sourceIndex.row())];
  return row < 0 ? QModelIndex() : createIndex(row, 0);
}

// Precondition: a source is set and row is in [0, rowCount()).
const Device& DeviceFilterModel::DeviceAt(int row) const {
  return source_->DeviceAt(rows_[static_cast<size_t>(row)]);
}

int DeviceFilterModel::RowOfID(std::string_view id) const {
  if (!source_) return -1;
  const int source = source_->IndexByID(id);
  return source < 0 || source >= static_cast<int>(rowOf_.size())
             ? -1
             : rowOf_[static_cast<size_t>(source)];
}

void DeviceFilterModel::SetSearchText(const QString& text) {
  if (text == searchText_) return;
  searchText_ = text;
  // Folding and splitting once here keeps each record's test to plain contains calls; repeated
  // spaces give no empty word.
  searchWords_ = qt::FoldForSearch(text).split(u' ', Qt::SkipEmptyParts);
  narrow();
}

void DeviceFilterModel::SetRoomFilter(const std::string& roomID) {
  if (roomID == roomFilter_) return;
  roomFilter_ = roomID;
  narrow();
}

void DeviceFilterModel::SetOrder(Order order) {
  if (order == order_) return;
  order_ = order;
  narrow();
}

// Both caches go, since names may have changed and rowRoomKeys_ points into roomKeys_; only a
// search reads room names, as the room filter compares IDs.
void DeviceFilterModel::roomsChanged() {
  rowRoomKeys_.clear();
  roomKeys_.clear();
  if (!searchWords_.isEmpty()) narrow();
}

// The returned reference stays valid across later insertions because std::map never moves its
// nodes; rowRoomKeys_ relies on this.
const QString& DeviceFilterModel::roomKey(const std::string& roomID) const {
  if (auto it = roomKeys_.find(roomID); it != roomKeys_.end()) return it->second;
  QString name = QString::fromStdString(roomID);
  for (const core::Room& room : source_->Store()->rooms()) {
    if (room.ID == roomID) {
      name = QString::fromStdString(room.Name);
      break;
    }
  }
  return roomKeys_.emplace(roomID, qt::FoldForSearch(name)).first->second;
}

// Page filter and room filter only; these decide kindCount_, before the narrowing and the search.
bool DeviceFilterModel::inKind(int source) const {
  const Device& d = source_->DeviceAt(source);
  if (filter_ && !filter_(d)) return false;
  return roomFilter_.empty() || d.Room == roomFilter_;
}

void DeviceFilterModel::SetNarrowing(Filter narrowing) {
  narrowing_ = std::move(narrowing);
  narrow();
}

// Each word must be in the store's folded key or, failing that, in the room key, which is fetched
// at most once per record and only when a word misses the key. Words "lamp" and "kitchen": "lamp"
// is in the key, "kitchen" is not, so the room key decides.
bool DeviceFilterModel::matches(int source) const {
  if (narrowing_ && !narrowing_(source_->DeviceAt(source))) return false;
  if (searchWords_.isEmpty()) return true;
  const QString& key = source_->Store()->keyAt(source);
  const QString* room = nullptr;
  bool roomRead = false;
  for (const QString& word : searchWords_) {
    if (key.contains(word)) continue;
    if (!roomRead) {
      room = rowRoomKey(source);
      roomRead = true;
    }
    if (room == nullptr || !room->contains(word)) return false;
  }
  return true;
}

const QString* DeviceFilterModel::rowRoomKey(int source) const {
  // Kept per row between keystrokes: looking the room up for each record that lacks a word
  // cost more than the rest of the search.
  const auto total = static_cast<size_t>(source_->rowCount());
  // Rebuilt whole when its size differs from the source's row count, as after a reset empties it.
  if (rowRoomKeys_.size() != total) {
    rowRoomKeys_.assign(total, nullptr);
    for (size_t s = 0; s < total; ++s) {
      const std::string& room = source_->DeviceAt(static_cast<int>(s)).Room;
      if (!room.empty()) rowRoomKeys_[s] = &roomKey(room);
    }
  }
  return rowRoomKeys_[static_cast<size_t>(source)];
}

void DeviceFilterModel::rebuildRows() {
  rows_.clear();
  kindCount_ = 0;
  const int total = source_ ? source_->rowCount() : 0;
  rowOf_.assign(static_cast<size_t>(total), -1);
  for (int s = 0; s < total; ++s) {
    if (!inKind(s)) continue;
    ++kindCount_;
    if (matches(s)) rows_.push_back(s);
  }
  const qt::DeviceStore* store = source_ ? source_->Store() : nullptr;
  // The folded key starts with the folded name; ties keep the provider's order.
  if (order_ == Order::Name) {
    // stable_sort keeps the provider's order among equal keys.
    std::ranges::stable_sort(rows_,
                             [store](int a, int b) { return store->keyAt(a) < store->keyAt(b); });
  } else if (order_ == Order::LastChange) {
    std::ranges::stable_sort(rows_, [store](int a, int b) {
      // After puts the newer change first.
      return store->at(a).LastUpdate.After(store->at(b).LastUpdate);
    });
  }
  for (size_t row = 0; row < rows_.size(); ++row)
    rowOf_[static_cast<size_t>(rows_[row])] = static_cast<int>(row);
}

bool DeviceFilterModel::narrow() {
  std::vector<int> before = rows_;
  rebuildRows();
  if (rows_ == before) return false;
  // The rows are already new; the view learns of it in one reset, cheaper than thousands of
  // single removals and insertions.
  rows_.swap(before);
  // The old rows are swapped back for beginResetModel, so the view still sees the count it knew;
  // the second swap puts the new rows in before endResetModel.
  beginResetModel();
  rows_.swap(before);
  endResetModel();
  return true;
}

void DeviceFilterModel::sourceDataChanged(const QModelIndex& topLeft,
                                          const QModelIndex& bottomRight, const QList<int>& roles) {
  if (!topLeft.isValid() || !bottomRight.isValid()) return;
  const int first = topLeft.row(), last = bottomRight.row();
  if (last >= static_cast<int>(rowOf_.size())) return;  // rows this filter was never told of
  // A record that comes or goes, or may move in a sorted order, makes the rows be worked out
  // again; a repaint (a theme change, the cards fading) comes through as it is.
  const bool repaint = roles.size() == 1 && roles.front() == DeviceListModel::CardRole;
  if (!repaint) {
    // A record may have moved to another room.
    for (int s = first; s <= last && static_cast<size_t>(s) < rowRoomKeys_.size(); ++s) {
      const std::string& room = source_->DeviceAt(s).Room;
      rowRoomKeys_[static_cast<size_t>(s)] = room.empty() ? nullptr : &roomKey(room);
    }
    // In a sorted order any changed record may move, so the rows are always worked out again; in
    // the provider's order only when some row's shown state flips, and the loop stops at the first
    // flip.
    bool again = order_ != Order::Server;
    for (int s = first; s <= last && !again; ++s) {
      const bool shown = rowOf_[static_cast<size_t>(s)] >= 0;
      again = shown != (inKind(s) && matches(s));
    }
    // When narrow reset the view, no row change is needed; when the rows stayed the same, the
    // change falls through to be passed on.
    if (again && narrow()) return;
  }
  std::vector<int> rows;
  for (int s = first; s <= last; ++s) {
    if (const int row = rowOf_[static_cast<size_t>(s)]; row >= 0) rows.push_back(row);
  }
  if (rows.empty()) return;
  // Sorted, since a sorted order scatters source rows. Source rows 3 to 5 shown at rows 9, 2 and
  // 10 become 2, 9, 10 and go out as ranges [2,2] and [9,10].
  std::ranges::sort(rows);
  size_t i = 0;
  while (i < rows.size()) {
    size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
      ++j;
    emit dataChanged(index(rows[i], 0), index(rows[j], 0), roles);
    i = j + 1;
  }
}

}  // namespace velmo::components
