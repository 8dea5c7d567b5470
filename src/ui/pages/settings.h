// The settings page: the "Backend" tab, where the Domoticz servers are added, edited, tested and
// deleted, and the "General" tab with the refresh interval, language, theme, card size, desktop
// alerts, tray icon and update check. Every backend change is written at once and reported through
// onBackendSaved; the general settings are written when the user presses Save.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "backend/domoticz/domoticz_provider.h"
#include "config/app_config.h"
#include "look/importance.h"
#include "qt/config_store.h"
#include "ui/pages/page.h"
#include "update/update.h"
#include "util/instant.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QDialog;
class QLabel;
class QPushButton;
class QSlider;
class QTabWidget;
class QTimer;
class QVBoxLayout;

namespace velmo::ui {

// Colours of the status dots in the backend list (RGBA).
inline const QColor kDotDemo{150, 150, 150, 255};
inline const QColor kDotActive{56, 142, 60, 255};
inline const QColor kDotEnabled{200, 200, 200, 255};
inline const QColor kDotDisabled{180, 180, 180, 255};

// How long the connection test may take, and how long "✓ Saved" stays.
inline constexpr int kConnectionTestTimeoutSec = 5;
inline constexpr int kSavedNoteMs = 2000;

class SettingsPage : public BasePage {
 public:
  // `config` holds the configuration in force and writes its changes; it must outlive the page.
  // `window` is the parent of every dialog of the page; without it the page opens no dialog.
  SettingsPage(qt::ConfigStore& config, QWidget* window, QWidget* parent = nullptr);
  ~SettingsPage() override;
  SettingsPage(const SettingsPage&) = delete;
  SettingsPage& operator=(const SettingsPage&) = delete;

  // Runs on a worker once a backend change is saved, with the configuration as saved.
  void SetOnBackendSaved(std::function<void(const config::AppConfig&)> action) {
    onBackendSaved_ = std::move(action);
  }
  void SetOnRefreshIntervalChanged(std::function<void(int)> action) {
    onRefreshIntervalChanged_ = std::move(action);
  }
  void SetOnThemeChanged(std::function<void(const std::string&)> action) {
    onThemeChanged_ = std::move(action);
  }
  void SetOnLanguageChanged(std::function<void(const std::string&)> action) {
    onLanguageChanged_ = std::move(action);
  }
  void SetOnCardSizeChanged(std::function<void(const std::string&)> action) {
    onCardSizeChanged_ = std::move(action);
  }
  // After a save, with the configuration as saved: the alert and tray switches.
  void SetOnDesktopChanged(std::function<void(const config::AppConfig&)> action) {
    onDesktopChanged_ = std::move(action);
  }
  // Whether the desktop has a system tray (asked each time the page is shown).
  void SetTrayAvailable(std::function<bool()> available) { trayAvailable_ = std::move(available); }

  // Where "Check now" asks (the build's endpoint unless set), and where "today" comes from.
  void SetUpdateEndpoint(update::Endpoint endpoint) { endpoint_ = std::move(endpoint); }
  void SetClock(const core::Clock& clock) { clock_ = &clock; }

  // Takes the configuration in force; the widgets keep their state.
  void OnShow() override;
  void OnHide() override {}
  void Refresh() override {}

  // The page's working copy of the configuration.
  const config::AppConfig& Config() const { return cfg_; }

  // "domoticz_N" for the first N from the number of backends + 1 that no backend uses.
  std::string nextBackendID() const;
  // Opens the form for a new backend (null) or a copy of an existing one; null without a window.
  QDialog* showDomoticzForm(const config::BackendEntry* existing);

  // Connects a throw-away Domoticz provider built from these values (5-second client and
  // deadline) and returns Connect's outcome: the way it logged in. Blocks: run it on a worker.
  [[nodiscard]] static core::Result<domoticz::LoginWay> testDomoticzConnection(
      const std::string& host, int port, const std::string& username, const std::string& password,
      bool ssl, bool skipVerify, const std::string& pinnedKey = {});

 private:
  QWidget* buildContent(QWidget* parent);
  QWidget* buildBackendSection(QWidget* parent);
  QWidget* buildGeneralSection(QWidget* parent);
  void refreshBackendList();
  QWidget* backendRow(const config::BackendEntry& entry, QWidget* parent);
  void confirmDelete(const config::BackendEntry& entry);
  void deleteBackend(const std::string& id);
  void saveForm(const std::string& id, bool existing, const QString& name, const QString& host,
                const QString& port, const QString& username, const QString& password, bool ssl,
                bool skipVerify, bool active, const std::string& pinnedKey);
  // Reports a failed backend write under that title, else redraws the list and tells the app.
  void afterBackendWrite(const core::Result<>& saved, const char* failTitleKey);
  void showError(const QString& title, const QString& message);
  void markChanged();
  void setSaveImportance(look::Importance importance);
  void saveGeneral();
  void checkNow();
  void showRestartDialog();
  void keep(QDialog* dialog);

  qt::ConfigStore& config_;
  QPointer<QWidget> window_;
  config::AppConfig cfg_;
  update::Endpoint endpoint_ = update::BuildEndpoint();
  const core::Clock* clock_ = &core::SystemClock();

  std::function<void(const config::AppConfig&)> onBackendSaved_;
  std::function<void(int)> onRefreshIntervalChanged_;
  std::function<void(const std::string&)> onThemeChanged_;
  std::function<void(const std::string&)> onLanguageChanged_;
  std::function<void(const std::string&)> onCardSizeChanged_;
  std::function<void(const config::AppConfig&)> onDesktopChanged_;
  std::function<bool()> trayAvailable_;

  QPointer<QWidget> content_;
  QVBoxLayout* backendList_ = nullptr;
  // Dialogs the page opened; closed with the page.
  std::vector<QPointer<QDialog>> dialogs_;

  // General tab: working values and widgets.
  int interval_ = 5;
  std::string theme_;
  std::string language_;
  std::string cardSize_;
  bool updateCheckEnabled_ = true;
  bool confirmDangerous_ = true;
  // Alerts per kind (smoke, flood, panel, doors while armed) and the tray.
  bool alertSmoke_ = true, alertFlood_ = true, alertPanel_ = true, alertDoors_ = true;
  bool trayIcon_ = false, keepInTray_ = false;
  bool building_ = true;
  // Changes made since the tab was built; a save returns the tab to "saved" only when nothing
  // changed while it was being written.
  unsigned changes_ = 0;
  QLabel* intervalLabel_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QLabel* status_ = nullptr;
  QTimer* statusTimer_ = nullptr;
  QPushButton* checkButton_ = nullptr;
  QLabel* checkResult_ = nullptr;
  QCheckBox* trayIconBox_ = nullptr;
  QCheckBox* keepInTrayBox_ = nullptr;
  QLabel* trayNote_ = nullptr;
  void addDesktopOptions(QWidget* inner, QVBoxLayout* box);
  // Enables the tray options where there is a tray, and "keep running" only with the icon.
  void updateTrayOptions();
};

std::shared_ptr<SettingsPage> NewSettingsPage(qt::ConfigStore& config, QWidget* window,
                                              QWidget* parent = nullptr);

}  // namespace velmo::ui
