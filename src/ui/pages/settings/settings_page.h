// The settings page: one tab per widget, the servers ("Backend", servers_page.h) and the general
// settings (general_page.h). The page only assembles them and passes the application's actions on.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

#include "config/app_config.h"
#include "qt/config_store.h"
#include "ui/pages/page.h"
#include "ui/pages/settings/general_page.h"
#include "ui/pages/settings/servers_page.h"

namespace velmo::ui {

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
    servers_->SetOnSaved(std::move(action));
  }
  void SetOnRefreshIntervalChanged(std::function<void(int)> action) {
    general_->SetOnRefreshIntervalChanged(std::move(action));
  }
  void SetOnThemeChanged(std::function<void(const std::string&)> action) {
    general_->SetOnThemeChanged(std::move(action));
  }
  void SetOnLanguageChanged(std::function<void(const std::string&)> action) {
    general_->SetOnLanguageChanged(std::move(action));
  }
  void SetOnCardSizeChanged(std::function<void(const std::string&)> action) {
    general_->SetOnCardSizeChanged(std::move(action));
  }
  void SetOnDesktopChanged(std::function<void(const config::AppConfig&)> action) {
    general_->SetOnDesktopChanged(std::move(action));
  }
  void SetTrayAvailable(std::function<bool()> available) {
    general_->SetTrayAvailable(std::move(available));
  }
  void SetUpdateEndpoint(update::Endpoint endpoint) {
    general_->SetUpdateEndpoint(std::move(endpoint));
  }
  void SetClock(const core::Clock& clock) { general_->SetClock(clock); }

  GeneralPage* General() const { return general_; }
  // Brings the general tab forward.
  void ShowGeneral();
  ServersPage* Servers() const { return servers_; }

  // Takes the configuration in force; the widgets keep their state.
  void OnShow() override;
  // Leaving undoes a look tried and not saved.
  void OnHide() override { general_->Leave(); }
  void Refresh() override {}

 private:
  QPointer<QWidget> content_;
  ServersPage* servers_ = nullptr;
  GeneralPage* general_ = nullptr;
};

std::shared_ptr<SettingsPage> NewSettingsPage(qt::ConfigStore& config, QWidget* window,
                                              QWidget* parent = nullptr);

}  // namespace velmo::ui
