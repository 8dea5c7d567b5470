// The "Backend" tab of the settings: the demo and every configured Domoticz server, each with its
// state, edit and delete; "Add" opens the server form (server_form.h). Every change is written at
// once and reported through the saved action.
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "qt/config_store.h"

class QDialog;
class QVBoxLayout;

namespace velmo::ui {

// Colours of the status dots in the backend list (RGBA).
inline const QColor kDotDemo{150, 150, 150, 255};
inline const QColor kDotActive{56, 142, 60, 255};
inline const QColor kDotEnabled{200, 200, 200, 255};
inline const QColor kDotDisabled{180, 180, 180, 255};

class ServersPage final : public QWidget {
  Q_OBJECT
 public:
  // `config` must outlive the page; `window` is the parent of its dialogs (none without it).
  ServersPage(qt::ConfigStore& config, QWidget* window, QWidget* parent = nullptr);
  ~ServersPage() override;

  // Runs on a worker once a change is saved, with the configuration as saved.
  void SetOnSaved(std::function<void(const config::AppConfig&)> action) {
    onSaved_ = std::move(action);
  }
  // Takes the configuration in force.
  void Reload();

  // The page's working copy of the configuration.
  const config::AppConfig& Config() const { return cfg_; }
  // "domoticz_N" for the first N from the number of backends + 1 that no backend uses.
  std::string NextBackendID() const;
  // Opens the form for a new backend (null) or a copy of an existing one; null without a window.
  QDialog* OpenForm(const config::BackendEntry* existing);

 private:
  void refreshList();
  QWidget* row(const config::BackendEntry& entry, QWidget* parent);
  void confirmDelete(const config::BackendEntry& entry);
  void remove(const std::string& id);
  void save(config::BackendEntry entry, bool existing);
  // Reports a failed write under that title, else redraws the list and tells the app.
  void afterWrite(const core::Result<>& saved, const char* failTitleKey);
  void keep(QDialog* dialog);

  qt::ConfigStore& config_;
  QPointer<QWidget> window_;
  config::AppConfig cfg_;
  std::function<void(const config::AppConfig&)> onSaved_;
  QVBoxLayout* list_ = nullptr;
  // Dialogs the page opened; closed with the page.
  std::vector<QPointer<QDialog>> dialogs_;
};

}  // namespace velmo::ui
