// The application object: from start-up to the event loop, the wiring of backends into the
// device service, provider switching, backend reload, the page registry and navigation.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "backend/service.h"
#include "config/app_config.h"
#include "config/app_storage.h"
#include "errorlog/error_log.h"
#include "errorlog/outage.h"
#include "qt/config_store.h"
#include "ui/layout.h"
#include "ui/pages/page.h"

namespace velmo::ui {
class DeviceCategoryPage;
class DeviceControls;
}  // namespace velmo::ui
namespace velmo::qt {
class DBusNotifier;
class DeviceStore;
}  // namespace velmo::qt
namespace velmo::components {
class DeviceListModel;
}

namespace velmo::app {

class AlertCenter;
class Lifecycle;
class SnapshotKeeper;
class Tray;

// The main window: reports the "Back" key (Escape on desktops) to the application.
class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  // Asked when the user closes the window: true hides it instead (it lives on in the tray).
  void SetHideOnClose(std::function<bool()> ask) { hideOnClose_ = std::move(ask); }
 signals:
  void backPressed();
  // Once, after the window's first paint.
  void firstPainted();

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  std::function<bool()> hideOnClose_;
  bool painted_ = false;
};

class Application : public QObject {
  Q_OBJECT
 public:
  static constexpr int kWidth = 1000;
  static constexpr int kHeight = 700;
  static constexpr int kMinWidth = 480;
  static constexpr int kMinHeight = 360;

  // Builds everything, in start-up order. A QApplication must exist.
  explicit Application(config::AppStorage& storage, QObject* parent = nullptr);
  ~Application() override;

  // Sizes and shows the window, schedules the update check and runs the event loop.
  int Run();
  // Sizes and shows the window without entering the event loop (tests, benchmarks).
  void Show();

  void switchProvider(const std::string& id);
  // Rebuilds the whole backend set from `cfg` (the configuration as saved). Blocks while the old
  // providers disconnect: call it on a background task.
  void ReloadBackend(const config::AppConfig& cfg);
  void showPage(const std::string& id);
  void applyCardSize(const std::string& size);
  // The "Back" key: closes the sidebar, else leads home.
  void onBack();
  // Shows the certificate that stopped a backend and, if the user trusts it, pins its key in the
  // configuration and connects again.
  void reviewCertificate(const std::string& providerID);
  // Brings the window forward on the page that shows this device (a clicked alert).
  void RevealDevice(const std::string& id);
  // Takes the saved alert and tray settings.
  void ApplyDesktopSettings(const config::AppConfig& cfg);
  // Speaks `code` ("en", "it") from now on: the window's content is built again in it, on the
  // page it showed, without a restart.
  void ApplyLanguage(const std::string& code);

  MainWindow* Window() const { return window_; }
  ui::AppLayout* Layout() const { return layout_; }
  core::ServicePtr GetService() const { return service_; }
  errorlog::ErrorLog& ErrorLog() { return errLog_; }
  const std::string& CurrentPage() const { return currentPage_; }
  ui::Page* PageByID(const std::string& id) const;
  ui::DeviceCategoryPage* DevicePage(const std::string& id) const;
  config::AppStorage& Storage() const { return storage_; }
  // The configuration in force, read once at start-up. UI thread.
  qt::ConfigStore& Config() const { return *config_; }
  AlertCenter* Alerts() const { return alerts_.get(); }
  // The devices every page shows, their model and the controller of their cards.
  qt::DeviceStore* Store() const { return store_; }
  components::DeviceListModel* Devices() const { return devices_; }
  ui::DeviceControls* Controls() const { return controls_; }
  Tray* GetTray() const { return tray_.get(); }

 private:
  void initializeBackend(const config::AppConfig& cfg);
  void assembleWindow();
  void registerPages();
  std::shared_ptr<ui::DeviceCategoryPage> newDashboardPage();
  ui::PagePtr newSettingsPage();
  // Builds one page not built yet, and asks for the next on the next turn of the event loop.
  void buildNextPage();
  void RegisterSidebarNavigation();
  // The footer's pages: the user's choice, else those the server has devices for.
  void updateFooterPages();
  // The band says whether the cards show a remembered list.
  void onRemembered();
  void updateHeaderProvider();
  void raiseWindow();
  // Settings, with the form of a new server open.
  void openServerForm();
  // The active backend's status changed: the banner, and one error-log entry per outage.
  void onConnectionStatus(const core::ConnectionStatus& status);
  static std::string defaultCardSizeForDevice();

  config::AppStorage& storage_;
  std::unique_ptr<qt::ConfigStore> config_;
  core::ServicePtr service_;
  errorlog::ErrorLog errLog_;
  QPointer<MainWindow> window_;
  ui::AppLayout* layout_ = nullptr;
  // Built when first asked for (PageByID), from the makers of the pages not built yet.
  mutable std::map<std::string, ui::PagePtr> pages_;
  mutable std::map<std::string, std::shared_ptr<ui::DeviceCategoryPage>> devicePages_;
  mutable std::map<std::string, std::function<void()>> pageMakers_;
  qt::DeviceStore* store_ = nullptr;
  components::DeviceListModel* devices_ = nullptr;
  ui::DeviceControls* controls_ = nullptr;
  std::string currentPage_;
  std::unique_ptr<Lifecycle> lifecycle_;
  std::unique_ptr<SnapshotKeeper> snapshots_;
  std::unique_ptr<qt::DBusNotifier> notifier_;
  std::unique_ptr<AlertCenter> alerts_;
  std::unique_ptr<Tray> tray_;
  bool keepInTray_ = false;
  std::mutex reloadMu_;                               // one backend reload at a time
  errorlog::OutageTracker outages_;                   // which outages the error log has heard of
  std::optional<core::ConnectionStatus> lastStatus_;  // shown again by a rebuilt header
};

}  // namespace velmo::app
