// One page's view of the device list: the records of its kind (favourites, switches, climate...),
// narrowed to a room and to a search text, in the order the user chose. A proxy over the one
// DeviceListModel: it keeps no records, only which rows it shows and in what order.
//
// A change to records it shows is passed on as a change of those rows; only a record that comes
// into or falls out of the page (or moves, in a sorted order) makes it work its rows out again,
// and the view is reset only when they really differ. Measured against QSortFilterProxyModel
// (bench_search): the same keystroke costs less here, and a push costs no layout pass.
#pragma once

#include <QAbstractProxyModel>
#include <QStringList>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "models/device.h"

namespace velmo::components {

class DeviceListModel;

class DeviceFilterModel : public QAbstractProxyModel {
  Q_OBJECT

 public:
  // Which records belong on the page (null: all).
  using Filter = std::function<bool(const core::Device&)>;
  enum class Order { Server, Name, LastChange };

  explicit DeviceFilterModel(Filter filter, QObject* parent = nullptr);

  // The source must be a DeviceListModel.
  void setSourceModel(QAbstractItemModel* source) override;
  DeviceListModel* Source() const { return source_; }

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
  QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;

  // The search text matches a record when each of its words is part of the record's name, room
  // name, type or state text, ignoring case and accents; empty matches all.
  void SetSearchText(const QString& text);
  const QString& SearchText() const { return searchText_; }
  // Only records of this room ID; empty: every room.
  void SetRoomFilter(const std::string& roomID);
  const std::string& RoomFilter() const { return roomFilter_; }
  // The provider's order, by name (case and accents aside), or the latest change first.
  void SetOrder(Order order);
  Order order() const { return order_; }
  // A further choice the user made on the page (only the low batteries); null: none. Like the
  // search, it narrows the page's kind without changing its count.
  void SetNarrowing(Filter narrowing);
  bool Narrowing() const { return static_cast<bool>(narrowing_); }
  bool Filtering() const {
    return !searchWords_.isEmpty() || !roomFilter_.empty() || static_cast<bool>(narrowing_);
  }

  // Records of the page's kind in the chosen room, before the search narrows them.
  int KindCount() const { return kindCount_; }
  const core::Device& DeviceAt(int row) const;
  const core::Device& DeviceFor(const QModelIndex& index) const { return DeviceAt(index.row()); }
  // The row showing the record with this ID, or -1.
  int RowOfID(std::string_view id) const;
  int SourceRow(int row) const { return rows_[static_cast<size_t>(row)]; }

 private:
  void sourceReset();
  void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                         const QList<int>& roles);
  void roomsChanged();
  bool inKind(int source) const;
  bool matches(int source) const;
  // Works out the rows again; the view is reset only when they differ. Returns whether they did.
  bool narrow();
  void rebuildRows();
  // The folded name of a record's room (its ID where no name is known).
  const QString& roomKey(const std::string& roomID) const;
  // The folded room name of a source row (null: no room), kept until the rows or rooms change.
  const QString* rowRoomKey(int source) const;

  Filter filter_;
  Filter narrowing_;
  DeviceListModel* source_ = nullptr;
  // Row -> source row, and source row -> row or -1.
  std::vector<int> rows_;
  std::vector<int> rowOf_;
  int kindCount_ = 0;
  QString searchText_;
  QStringList searchWords_;  // folded
  std::string roomFilter_;
  Order order_ = Order::Server;
  mutable std::map<std::string, QString, std::less<>> roomKeys_;
  mutable std::vector<const QString*> rowRoomKeys_;
  std::vector<QMetaObject::Connection> sourceConnections_;
};

}  // namespace velmo::components
