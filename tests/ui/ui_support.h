// Helpers shared by the widget tests: a service over one provider, and waiting for background
// steps without a nested event loop in the code under test.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QString>
#include <QTest>
#include <QWidget>

#include <memory>
#include <ostream>

#include "backend/manager.h"
#include "backend/service.h"
#include "qt/background.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace velmo::test {

inline core::ServicePtr ServiceOver(core::ProviderPtr provider, bool connect = true) {
  auto manager = core::NewManager();
  EXPECT_TRUE(manager->RegisterProvider("p", provider));
  EXPECT_TRUE(manager->SetActiveProvider("p"));
  if (connect) {
    EXPECT_TRUE(provider->Connect(core::Context::Background()));
  }
  return core::NewService(manager);
}

// Lets every background task end and then runs the steps they posted to the UI thread.
inline void SettleBackground() {
  qt::BackgroundPool().waitForDone();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// Saves what `w` shows into the build folder, for a look by eye at the themes and layouts.
inline void SaveScreenshot(QWidget* w, const QString& name) {
  const QString file = QDir(QStringLiteral(VELMO_BUILD_DIR)).filePath(name);
  EXPECT_TRUE(w->grab().save(file)) << file.toStdString();
}

}  // namespace velmo::test
