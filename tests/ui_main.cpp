// Test main for widget tests: one QApplication on the offscreen platform for the whole run.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QApplication>

#include "config/password_store.h"

int main(int argc, char** argv) {
  // Passwords go to the encrypted files, never to the keyring of the developer's session.
  ::setenv(velmo::config::kSecretBackendEnv, "file", 1);
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                  : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
