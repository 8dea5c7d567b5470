/*
 * Checks that a label shows and renders to a non-null image offscreen.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "qt/app_info.h"

TEST(UiSmoke, WidgetsWorkOffscreen) {
  QLabel label(QString::fromUtf8(velmo::qt::kAppID));
  label.resize(200, 40);
  label.show();
  EXPECT_FALSE(label.grab().isNull());
}
