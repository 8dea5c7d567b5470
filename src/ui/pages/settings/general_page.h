// The "General" tab of the settings: refresh interval, language, theme, card size, the lock
// confirmation, desktop alerts, the tray icon and the update check. Changes apply at once where
// they can and reach the file when the user presses Save.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "look/importance.h"
#include "qt/config_store.h"
#include "update/update.h"
#include "util/instant.h"

class QCheckBox;
class QDialog;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace velmo::ui {

// How long "✓ Saved" stays.
inline constexpr int kSavedNoteMs = 2000;

class GeneralPage final : public QWidget {
  Q_OBJECT
 public:
  // `config` must outlive the page; `window` is the parent of its dialogs (none without it).
  GeneralPage(qt::ConfigStore& config, QWidget* window, QWidget* parent = nullptr);
  ~GeneralPage() override;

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
  // Without an address the page offers no update check.
  void SetUpdateEndpoint(update::Endpoint endpoint);
  void SetClock(const core::Clock& clock) { clock_ = &clock; }

  // Takes the configuration in force; the widgets keep their state.
  void Reload();
  // The page is left: a theme or card size tried and not saved is undone.
  void Leave();

 private:
  void addDesktopOptions(QWidget* inner, QVBoxLayout* box);
  // Enables the tray options where there is a tray, and "keep running" only with the icon.
  void updateTrayOptions();
  void markChanged();
  void setSaveImportance(look::Importance importance);
  void save();
  void checkNow();
  void keep(QDialog* dialog);

  qt::ConfigStore& config_;
  QPointer<QWidget> window_;
  config::AppConfig cfg_;
  update::Endpoint endpoint_ = update::BuildEndpoint();
  const core::Clock* clock_ = &core::SystemClock();

  std::function<void(int)> onRefreshIntervalChanged_;
  std::function<void(const std::string&)> onThemeChanged_;
  std::function<void(const std::string&)> onLanguageChanged_;
  std::function<void(const std::string&)> onCardSizeChanged_;
  std::function<void(const config::AppConfig&)> onDesktopChanged_;
  std::function<bool()> trayAvailable_;
  // Dialogs the page opened; closed with the page.
  std::vector<QPointer<QDialog>> dialogs_;

  // Working values and widgets.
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
  QWidget* updateSection_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* themeGroup_ = nullptr;
  QWidget* cardSizeGroup_ = nullptr;
  std::string savedSize_;  // the card size in force when the page was built
  QCheckBox* trayIconBox_ = nullptr;
  QCheckBox* keepInTrayBox_ = nullptr;
  QLabel* trayNote_ = nullptr;
};

}  // namespace velmo::ui
