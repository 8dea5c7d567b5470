/*
 * Gives Qt the organization and application names from the configuration, which Qt uses to place
 * settings and per-user data.
 */
#include "app/app_info.h"

#include <QCoreApplication>

namespace velmo::app {

void ApplyAppIdentity() {
  QCoreApplication::setOrganizationName(QString::fromUtf8(config::kOrganizationName));
  QCoreApplication::setApplicationName(QString::fromUtf8(config::kApplicationName));
}

}  // namespace velmo::app
