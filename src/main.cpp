// Velmo: a desktop client for Domoticz home-automation servers.
#include <QApplication>

#include "app/application.h"
#include "app/startup.h"
#include "qt/app_info.h"
#include "qt/memory.h"
#include "qt/qt_app_storage.h"

int main(int argc, char** argv) {
  velmo::qt::TuneAllocator();
  velmo::app::Startup startup;
  QApplication qtApp(argc, argv);
  startup.QtReady();
  // Must run after the QApplication exists and before QtAppStorage is built, because Qt files the
  // storage under the names it sets.
  velmo::qt::ApplyAppIdentity();
  velmo::qt::QtAppStorage storage;
  velmo::app::Application app(storage);
  return app.Run();
}
