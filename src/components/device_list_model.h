// The device store as a Qt item model: one row per held record, in the provider's order, for
// every device page to look at through its own filter. It reports what the store tells: a reset
// when rows come, go or move, and only the rows that changed otherwise.
//
// Each row also has its card's drawing cache, made when the card is first painted and shared by
// every page that shows the device.
#pragma once

#include <QAbstractListModel>

#include <memory>
#include <string>
#include <vector>

#include "components/device_card.h"
#include "models/device.h"
#include "qt/device_store.h"

namespace velmo::components {

class DeviceListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    CardRole = Qt::UserRole,  // DeviceCard*, bound to the row's record, for the delegate
    DeviceRole,               // const core::Device*
    IDRole,
    TypeRole,
    StatusRole,
    StateTextRole,
    FavoriteRole,
    ControllableRole,
    StaleRole,  // the records are the last known ones (the cards are drawn faded)
  };

  explicit DeviceListModel(qt::DeviceStore* store, QObject* parent = nullptr);
  ~DeviceListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

  qt::DeviceStore* Store() const { return store_; }
  const core::Device& DeviceAt(int row) const { return store_->at(row); }
  int IndexByID(std::string_view id) const { return store_->rowOf(id); }
  // The card of a row, bound to its record and the security panel's state.
  DeviceCard& CardAt(int row) const;

  // Asks the views to repaint every row (a theme or language change); told as a change of
  // CardRole alone, so that filters know no record changed.
  void RepaintAll();

 private:
  void onRowsChanged(const std::vector<int>& rows);
  void onReset();
  // Gives the store's rows their cards again after a reset, keeping the caches of devices that
  // stay.
  void keepCards();

  qt::DeviceStore* store_;
  // Drawing caches by row, kept by device ID across resets.
  mutable std::vector<std::unique_ptr<DeviceCard>> cards_;
  mutable std::vector<std::string> cardIDs_;
};

}  // namespace velmo::components

Q_DECLARE_METATYPE(velmo::components::DeviceCard*)
Q_DECLARE_METATYPE(const velmo::core::Device*)
