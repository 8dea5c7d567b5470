#include "components/device_list_model.h"

#include <unordered_map>

#include "models/device_fingerprint.h"
#include "models/device_text.h"

namespace velmo::components {

using core::Device;

DeviceListModel::DeviceListModel(QObject* parent) : QAbstractListModel(parent) {}

int DeviceListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : size();
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const DeviceCard& card = cards_[static_cast<size_t>(index.row())];
  const Device& d = card.device();
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(d.Name);
    case Qt::AccessibleTextRole:
      // What a screen reader says for the focused card: the name and what it shows.
      return QString::fromStdString(d.Name + ", " + core::DeviceStateText(d));
    case Qt::ToolTipRole:
      // The whole name and value, which a small card may have to cut.
      return QString::fromStdString(d.Name + "\n" + core::DeviceStateText(d));
    case CardRole:
      return QVariant::fromValue(&card);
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
  return names;
}

std::vector<Device> DeviceListModel::Devices() const {
  std::vector<Device> out;
  out.reserve(cards_.size());
  for (const DeviceCard& c : cards_)
    out.push_back(c.device());
  return out;
}

int DeviceListModel::IndexByID(std::string_view id) const {
  for (size_t i = 0; i < cards_.size(); ++i) {
    if (cards_[i].device().ID == id) return static_cast<int>(i);
  }
  return -1;
}

void DeviceListModel::bind(DeviceCard& card) const {
  card.SetAlarmContext(alarmActive_, alarmSince_);
  card.SetOnTapped(card.device().Controllable ? onTapped_ : Action());
  card.SetOnHistoryTapped(onHistoryTapped_);
  card.SetOnFavoriteTapped(onFavoriteTapped_);
  card.SetOnControlsTapped(onControlsTapped_);
}

void DeviceListModel::SetControlsAction(Action onControls) {
  onControlsTapped_ = std::move(onControls);
  for (DeviceCard& card : cards_)
    card.SetOnControlsTapped(onControlsTapped_);
  RepaintAll();
}

void DeviceListModel::SetDevices(std::vector<Device> devices, std::vector<uint64_t> prints) {
  if (prints.size() != devices.size()) prints = core::DeviceFingerprints(devices);
  beginResetModel();
  prints_ = std::move(prints);
  cards_.clear();
  cards_.reserve(devices.size());
  for (Device& d : devices) {
    cards_.emplace_back(std::move(d));
    bind(cards_.back());
  }
  endResetModel();
}

bool DeviceListModel::ReplaceAt(int row, const Device& device) {
  if (row < 0 || row >= size()) return false;
  const uint64_t print = core::DeviceFingerprint(device);
  if (print == prints_[static_cast<size_t>(row)]) return false;
  replace(static_cast<size_t>(row), device, print);
  const QModelIndex i = index(row);
  emit dataChanged(i, i);
  return true;
}

void DeviceListModel::replace(size_t row, const Device& device, uint64_t print) {
  DeviceCard& card = cards_[row];
  const bool controllable = card.device().Controllable;
  card.Update(device);
  prints_[row] = print;
  if (controllable != device.Controllable) bind(card);
}

bool DeviceListModel::ReplaceByID(const Device& device) {
  return ReplaceAt(IndexByID(device.ID), device);
}

int DeviceListModel::ApplyRefresh(const std::vector<Device>& fetched,
                                  const std::set<std::string, std::less<>>& pending,
                                  const std::vector<uint64_t>* fetchedPrints) {
  std::vector<uint64_t> computed;
  if (!fetchedPrints || fetchedPrints->size() != fetched.size()) {
    computed = core::DeviceFingerprints(fetched);
    fetchedPrints = &computed;
  }
  std::unordered_map<std::string_view, size_t> byID;
  byID.reserve(fetched.size());
  for (size_t k = 0; k < fetched.size(); ++k)
    byID[fetched[k].ID] = k;  // a later duplicate wins

  std::vector<int> changed;
  for (size_t i = 0; i < cards_.size(); ++i) {
    const std::string& id = cards_[i].device().ID;
    const auto it = byID.find(id);
    if (it == byID.end() || (*fetchedPrints)[it->second] == prints_[i]) continue;
    if (pending.contains(id)) continue;
    replace(i, fetched[it->second], (*fetchedPrints)[it->second]);
    changed.push_back(static_cast<int>(i));
  }
  reportRows(changed);
  return static_cast<int>(changed.size());
}

void DeviceListModel::reportRows(const std::vector<int>& rows) {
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

void DeviceListModel::SetActions(Action onTapped, Action onHistoryTapped, Action onFavoriteTapped) {
  onTapped_ = std::move(onTapped);
  onHistoryTapped_ = std::move(onHistoryTapped);
  onFavoriteTapped_ = std::move(onFavoriteTapped);
  for (DeviceCard& card : cards_)
    bind(card);
  RepaintAll();  // the star comes or goes
}

void DeviceListModel::SetAlarmContext(bool armedActive, core::Instant armedSince) {
  if (armedActive == alarmActive_ && armedSince == alarmSince_) return;
  alarmActive_ = armedActive;
  alarmSince_ = armedSince;
  for (DeviceCard& card : cards_)
    card.SetAlarmContext(alarmActive_, alarmSince_);
  RepaintAll();
}

void DeviceListModel::RepaintAll() {
  if (!cards_.empty()) emit dataChanged(index(0), index(size() - 1));
}

void DeviceListModel::SetStale(bool stale) {
  if (stale_ == stale) return;
  stale_ = stale;
  RepaintAll();
}

bool DeviceListModel::HoldsSameIDs(const std::vector<core::Device>& devices) const {
  if (devices.size() != cards_.size()) return false;
  for (size_t i = 0; i < devices.size(); ++i) {
    if (devices[i].ID != cards_[i].device().ID) return false;
  }
  return true;
}

CardZone DeviceListModel::TapAt(int row, QSizeF cellSize, QPointF pos) {
  if (row < 0 || row >= size()) return CardZone::None;
  DeviceCard& card = cards_[static_cast<size_t>(row)];
  card.Resize(cellSize);
  return card.Tapped(pos);
}

}  // namespace velmo::components
