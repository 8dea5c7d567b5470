// Velmo: a desktop client for Domoticz home-automation servers.
#include <QApplication>

#include "app/application.h"
#include "config/password_store.h"
#include "qt/app_info.h"
#include "qt/fonts.h"
#include "qt/memory.h"
#include "qt/qt_app_storage.h"

int main(int argc, char** argv) {
  velmo::qt::TuneAllocator();
  // The configuration's first read looks for the keyring: that search runs while Qt starts.
  std::thread keyring = velmo::config::LookForKeyring();
  QApplication qtApp(argc, argv);
  if (keyring.joinable()) keyring.join();
  velmo::qt::LoadFontsInBackground();
  velmo::qt::ApplyAppIdentity();
  velmo::qt::QtAppStorage storage;
  velmo::app::Application app(storage);
  return app.Run();
}
