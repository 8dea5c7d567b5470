/*
 * Implements config::AppStorage over Qt. The storage folder is read from QStandardPaths once, at
 * construction. Each preference call opens a fresh default QSettings, so no copy of the values is
 * kept here.
 */
#include "qt/qt_app_storage.h"

#include <QSettings>
#include <QStandardPaths>

namespace velmo::qt {

namespace {
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}
}  // namespace

QtAppStorage::QtAppStorage(std::string id)
    : dir_(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString()),
      id_(std::move(id)) {}

std::string QtAppStorage::Preference(const std::string& key) const {
  // A missing key gives an invalid value, which becomes an empty string.
  return QSettings().value(Q(key)).toString().toStdString();
}

void QtAppStorage::SetPreference(const std::string& key, const std::string& value) {
  QSettings().setValue(Q(key), Q(value));
}

void QtAppStorage::RemovePreference(const std::string& key) {
  QSettings().remove(Q(key));
}

}  // namespace velmo::qt
