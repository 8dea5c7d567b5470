#include "components/device_list_model.h"

#include <unordered_map>

#include "models/device_fingerprint.h"
#include "models/device_text.h"

namespace velmo::components {

using core::Device;

DeviceListModel::DeviceListModel(QObject* parent) : QAbstractListModel(parent) {}

int DeviceListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const DeviceCard& card = cards_[static_cast<size_t>(HeldRow(index.row()))];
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

void DeviceListModel::SetDevices(std::vector<Device> devices, std::vector<uint64_t> prints,
                                 std::vector<QString> keys) {
  if (prints.size() != devices.size()) prints = core::DeviceFingerprints(devices);
  if (keys.size() != devices.size()) keys = SearchKeys(devices);
  beginResetModel();
  prints_ = std::move(prints);
  keys_ = std::move(keys);
  cards_.clear();
  cards_.reserve(devices.size());
  roomOf_.clear();
  roomOf_.reserve(devices.size());
  roomKeys_.clear();
  roomIndex_.clear();
  for (Device& d : devices) {
    roomOf_.push_back(roomOf(d));
    cards_.emplace_back(std::move(d));
    bind(cards_.back());
  }
  rebuildRows();
  endResetModel();
}

bool DeviceListModel::ReplaceAt(int row, const Device& device) {
  if (row < 0 || row >= size()) return false;
  const uint64_t print = core::DeviceFingerprint(device);
  if (print == prints_[static_cast<size_t>(row)]) return false;
  replace(static_cast<size_t>(row), device, print);
  reportRows({row});
  return true;
}

void DeviceListModel::replace(size_t row, const Device& device, uint64_t print) {
  DeviceCard& card = cards_[row];
  const bool controllable = card.device().Controllable;
  card.Update(device);
  prints_[row] = print;
  keys_[row] = SearchKey(device);
  roomOf_[row] = roomOf(device);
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

void DeviceListModel::reportRows(const std::vector<int>& held) {
  std::vector<int> rows;
  rows.reserve(held.size());
  // A card that comes or goes, or moves in a sorted view, makes the view take the rows whole.
  bool again = order_ != Order::Server;
  for (const int h : held)
    again = again || (viewRow_[static_cast<size_t>(h)] >= 0) != matches(static_cast<size_t>(h));
  if (again && narrow()) return;
  for (const int h : held) {
    if (viewRow_[static_cast<size_t>(h)] >= 0) rows.push_back(viewRow_[static_cast<size_t>(h)]);
  }
  std::ranges::sort(rows);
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
  if (!rows_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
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
  if (row < 0 || row >= rowCount()) return CardZone::None;
  DeviceCard& card = cards_[static_cast<size_t>(HeldRow(row))];
  card.Resize(cellSize);
  return card.Tapped(pos);
}

QString SearchKey(const Device& d) {
  // The name first: ordering by name compares these keys.
  QString key = QString::fromStdString(d.Name);
  key += u'\n';
  key += QString::fromStdString(d.Type).replace(u'_', u' ');
  key += u'\n';
  key += QString::fromStdString(core::DeviceStateText(d));
  return FoldForSearch(key);
}

std::vector<QString> SearchKeys(const std::vector<Device>& devices) {
  std::vector<QString> keys;
  keys.reserve(devices.size());
  for (const Device& d : devices)
    keys.push_back(SearchKey(d));
  return keys;
}

int DeviceListModel::roomOf(const Device& d) {
  if (d.Room.empty()) return -1;
  const auto known = roomIndex_.find(d.Room);
  if (known != roomIndex_.end()) return known->second;
  const auto named = roomNames_.find(d.Room);
  roomKeys_.push_back(
      FoldForSearch(QString::fromStdString(named != roomNames_.end() ? named->second : d.Room)));
  const int at = static_cast<int>(roomKeys_.size()) - 1;
  roomIndex_.emplace(d.Room, at);
  return at;
}

bool DeviceListModel::matches(size_t held) const {
  if (!roomFilter_.empty() && cards_[held].device().Room != roomFilter_) return false;
  const QString& key = keys_[held];
  const int room = roomOf_[held];
  for (const QString& word : searchWords_) {
    if (!key.contains(word) && (room < 0 || !roomKeys_[static_cast<size_t>(room)].contains(word))) {
      return false;
    }
  }
  return true;
}

void DeviceListModel::rebuildRows() {
  rows_.clear();
  viewRow_.assign(cards_.size(), -1);
  for (size_t i = 0; i < cards_.size(); ++i) {
    if (matches(i)) rows_.push_back(static_cast<int>(i));
  }
  // The folded key starts with the folded name; ties keep the provider's order.
  if (order_ == Order::Name) {
    std::ranges::stable_sort(rows_, [this](int a, int b) {
      return keys_[static_cast<size_t>(a)] < keys_[static_cast<size_t>(b)];
    });
  } else if (order_ == Order::LastChange) {
    std::ranges::stable_sort(rows_, [this](int a, int b) {
      return cards_[static_cast<size_t>(a)].device().LastUpdate.After(
          cards_[static_cast<size_t>(b)].device().LastUpdate);
    });
  }
  for (size_t row = 0; row < rows_.size(); ++row)
    viewRow_[static_cast<size_t>(rows_[row])] = static_cast<int>(row);
}

bool DeviceListModel::narrow() {
  std::vector<int> before = rows_;
  rebuildRows();
  if (rows_ == before) return false;
  // The rows are already new; the view learns of it in one reset, cheaper than thousands of
  // single removals and insertions.
  rows_.swap(before);
  beginResetModel();
  rows_.swap(before);
  endResetModel();
  return true;
}

void DeviceListModel::SetOrder(Order order) {
  if (order == order_) return;
  order_ = order;
  narrow();
}

void DeviceListModel::SetSearchText(const QString& text) {
  if (text == searchText_) return;
  searchText_ = text;
  searchWords_ = FoldForSearch(text).split(u' ', Qt::SkipEmptyParts);
  narrow();
}

void DeviceListModel::SetRoomFilter(const std::string& roomID) {
  if (roomID == roomFilter_) return;
  roomFilter_ = roomID;
  narrow();
}

void DeviceListModel::SetRoomNames(std::map<std::string, std::string, std::less<>> names) {
  if (names == roomNames_) return;
  roomNames_ = std::move(names);
  roomKeys_.clear();
  roomIndex_.clear();
  for (size_t i = 0; i < cards_.size(); ++i)
    roomOf_[i] = roomOf(cards_[i].device());
  narrow();
}

QString FoldForSearch(QStringView text) {
  const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
  QString out;
  out.reserve(decomposed.size());
  for (const QChar c : decomposed) {
    switch (c.category()) {
      case QChar::Mark_NonSpacing:
      case QChar::Mark_SpacingCombining:
      case QChar::Mark_Enclosing:
        continue;
      case QChar::Separator_Space:
      case QChar::Separator_Line:
      case QChar::Separator_Paragraph:
        out += u' ';
        continue;
      default:
        break;
    }
    switch (c.unicode()) {
      // Letters Unicode does not decompose into a base letter and a mark.
      case u'ß':
        out += u"ss";
        break;
      case u'æ':
      case u'Æ':
        out += u"ae";
        break;
      case u'œ':
      case u'Œ':
        out += u"oe";
        break;
      case u'ø':
      case u'Ø':
        out += u'o';
        break;
      case u'đ':
      case u'Đ':
        out += u'd';
        break;
      case u'ł':
      case u'Ł':
        out += u'l';
        break;
      default:
        out += c;
    }
  }
  return out.toCaseFolded();
}

}  // namespace velmo::components
