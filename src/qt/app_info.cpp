#include "qt/app_info.h"

#include <QGuiApplication>

namespace velmo::qt {

void ApplyAppIdentity() {
  QCoreApplication::setOrganizationName(QString::fromUtf8(config::kOrganizationName));
  QCoreApplication::setApplicationName(QString::fromUtf8(config::kApplicationName));
  // The desktop entry is installed as <kAppID>.desktop: the window system matches the window to
  // it (its icon and name in the task bar) through this.
  QGuiApplication::setDesktopFileName(QString::fromUtf8(kAppID));
}

}  // namespace velmo::qt
