// The form of one Domoticz server: name, address, login, HTTPS and its certificate, with a
// connection test that checks the values before they are saved. When the server's certificate
// stops the test, the certificate question (components/trust_prompt.h) is asked; an accepted key
// is kept with the form and the test runs again with it.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "config/app_config.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velmo::ui {

// How long the connection test may take.
inline constexpr int kConnectionTestTimeoutSec = 5;

class ServerForm final : public QDialog {
  Q_OBJECT
 public:
  // A form for a new backend `id` (existing null) or filled from `existing`; window-modal on
  // `window`, deleted on close.
  ServerForm(const config::BackendEntry* existing, std::string id, QWidget* window);

  // Runs with the entry as typed (its password empty when the field is) when Save is pressed.
  void SetOnSave(std::function<void(const config::BackendEntry& entry)> save) {
    onSave_ = std::move(save);
  }

 private:
  void showPin();
  void runTest();
  config::BackendEntry typed() const;

  std::string id_;
  std::string pin_;  // the server key accepted with this form, if any
  QLineEdit* name_ = nullptr;
  QLineEdit* host_ = nullptr;
  QLineEdit* port_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QCheckBox* ssl_ = nullptr;
  QCheckBox* skip_ = nullptr;
  QCheckBox* active_ = nullptr;
  QLabel* pinLabel_ = nullptr;
  QPushButton* test_ = nullptr;
  QLabel* result_ = nullptr;
  std::function<void(const config::BackendEntry&)> onSave_;
};

}  // namespace velmo::ui
