#include "components/device_list_model.h"

#include <unordered_map>

#include "models/device_readings.h"
#include "models/device_text.h"

namespace velmo::components {

using core::Device;

DeviceListModel::DeviceListModel(qt::DeviceStore* store, QObject* parent)
    : QAbstractListModel(parent), store_(store) {
  connect(store_, &qt::DeviceStore::aboutToReset, this, [this] { beginResetModel(); });
  connect(store_, &qt::DeviceStore::reset, this, [this] { onReset(); });
  connect(store_, &qt::DeviceStore::rowsChanged, this,
          [this](const std::vector<int>& rows) { onRowsChanged(rows); });
  // Every card shows the security panel's state, and fades with the store.
  connect(store_, &qt::DeviceStore::alarmChanged, this, [this] { RepaintAll(); });
  connect(store_, &qt::DeviceStore::staleChanged, this, [this] { RepaintAll(); });
  keepCards();
}

DeviceListModel::~DeviceListModel() = default;

int DeviceListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : store_->size();
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const int row = index.row();
  const Device& d = store_->at(row);
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(d.Name);
    case Qt::AccessibleTextRole:
      // What a screen reader says for the focused card: the name and what it shows.
      return QString::fromStdString(d.Name + ", " + core::DeviceSummaryText(d));
    case Qt::ToolTipRole:
      // The whole name, value and every further reading, which a small card may have to cut.
      return QString(QString::fromStdString(d.Name) + QLatin1Char('\n') + CardDetails(d));
    case CardRole:
      return QVariant::fromValue(&CardAt(row));
    case DeviceRole:
      return QVariant::fromValue(&d);
    case IDRole:
      return QString::fromStdString(d.ID);
    case TypeRole:
      return QString::fromStdString(d.Type);
    case StatusRole:
      return QString::fromStdString(d.Status);
    case StateTextRole:
      return QString::fromStdString(core::DeviceStateText(d));
    case FavoriteRole:
      return d.Favorite;
    case ControllableRole:
      return d.Controllable;
    case StaleRole:
      return store_->stale();
    default:
      return {};
  }
}

QHash<int, QByteArray> DeviceListModel::roleNames() const {
  auto names = QAbstractListModel::roleNames();
  names[IDRole] = "id";
  names[TypeRole] = "type";
  names[StatusRole] = "status";
  names[StateTextRole] = "stateText";
  names[FavoriteRole] = "favorite";
  names[ControllableRole] = "controllable";
  names[StaleRole] = "stale";
  return names;
}

DeviceCard& DeviceListModel::CardAt(int row) const {
  auto& card = cards_[static_cast<size_t>(row)];
  if (!card) {
    card = std::make_unique<DeviceCard>();
    cardIDs_[static_cast<size_t>(row)] = store_->at(row).ID;
  }
  card->Bind(&store_->at(row), store_->alarmActive(), store_->alarmSince());
  return *card;
}

void DeviceListModel::RepaintAll() {
  const int rows = rowCount();
  // Only the drawing: no record changed.
  if (rows > 0) emit dataChanged(index(0), index(rows - 1), {CardRole});
}

void DeviceListModel::onRowsChanged(const std::vector<int>& rows) {
  for (const int row : rows) {
    if (auto& card = cards_[static_cast<size_t>(row)]) card->Invalidate();
  }
  // Neighbouring rows go out as one range.
  size_t i = 0;
  while (i < rows.size()) {
    size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
      ++j;
    emit dataChanged(index(rows[i]), index(rows[j]));
    i = j + 1;
  }
}

void DeviceListModel::onReset() {
  keepCards();
  endResetModel();
}

void DeviceListModel::keepCards() {
  // A card drawn before keeps its cache under its device's ID; it draws anew, as its record may
  // have changed with the rest.
  std::unordered_map<std::string, std::unique_ptr<DeviceCard>> byID;
  for (size_t i = 0; i < cards_.size(); ++i) {
    if (cards_[i]) byID.emplace(std::move(cardIDs_[i]), std::move(cards_[i]));
  }
  const auto rows = static_cast<size_t>(store_->size());
  cards_.clear();
  cards_.resize(rows);
  cardIDs_.assign(rows, std::string());
  if (byID.empty()) return;
  for (size_t row = 0; row < rows; ++row) {
    const std::string& id = store_->at(static_cast<int>(row)).ID;
    auto it = byID.find(id);
    if (it == byID.end()) continue;
    it->second->Invalidate();
    cards_[row] = std::move(it->second);
    cardIDs_[row] = id;
    byID.erase(it);
  }
}

}  // namespace velmo::components
