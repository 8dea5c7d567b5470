#include "qt/app_info.h"

#include <QCoreApplication>

namespace velmo::qt {

void ApplyAppIdentity() {
  QCoreApplication::setOrganizationName(QString::fromUtf8(config::kOrganizationName));
  QCoreApplication::setApplicationName(QString::fromUtf8(config::kApplicationName));
}

}  // namespace velmo::qt
