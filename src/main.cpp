// Velmo: a desktop client for Domoticz home-automation servers.
#include <QApplication>

#include "app/app_info.h"
#include "app/application.h"
#include "app/memory.h"
#include "app/qt_app_storage.h"

int main(int argc, char** argv) {
  velmo::app::TuneAllocator();
  QApplication qtApp(argc, argv);
  velmo::app::ApplyAppIdentity();
  velmo::app::QtAppStorage storage;
  velmo::app::Application app(storage);
  return app.Run();
}
