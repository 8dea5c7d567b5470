// The security panel dialog: shows the panel's state, takes a PIN, and arms or disarms the panel
// through the device service; after a success it reads the panel back and hands it over.
#pragma once

#include <QDialog>
#include <QPointer>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "backend/service.h"
#include "models/device.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace velmo::components {

// The text shown after "Current state" for a panel's raw state.
std::string formatAlarmStatus(std::string_view rawStatus);
// The panel's "raw_status" when it is text, else empty.
std::string alarmRawStatus(const core::Device& panel);

inline constexpr auto kAlarmCommandTimeout = std::chrono::seconds(10);
inline constexpr auto kAlarmReadBackDelay = std::chrono::seconds(1);
inline constexpr auto kAlarmReadBackTimeout = std::chrono::seconds(5);

class AlarmDialog : public QDialog {
  Q_OBJECT

 public:
  using AfterSuccess = std::function<void(const core::Device&)>;
  using OnClose = std::function<void()>;

  AlarmDialog(QWidget* parent, core::ServicePtr service, core::Device device,
              AfterSuccess afterSuccess, OnClose onClose);

  bool busy() const { return busy_; }
  // Sends `action` with the PIN as typed, then reads the panel back.
  void RunAction(std::string_view action);

  // While a command is in flight every control is disabled, and the dialog cannot be closed
  // either: the flow always ends before the user can act again.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void setBusy(bool busy);
  void disableCurrentState();
  void showError(const std::string& message);

  core::ServicePtr service_;
  core::Device device_;
  AfterSuccess afterSuccess_;
  OnClose onClose_;
  bool busy_ = false;
  bool closeRan_ = false;

  QLabel* state_ = nullptr;
  QLineEdit* pinEntry_ = nullptr;
  QLabel* status_ = nullptr;
  QProgressBar* indicator_ = nullptr;
  QWidget* slot_ = nullptr;
  QPushButton* armHome_ = nullptr;
  QPushButton* armAway_ = nullptr;
  QPushButton* disarm_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// Opens the dialog over `parent`. Both actions may be empty. The dialog deletes itself when it
// closes; the returned pointer is for callers that want to watch it.
QPointer<AlarmDialog> ShowAlarmDialog(QWidget* parent, core::ServicePtr service,
                                      const core::Device& device,
                                      AlarmDialog::AfterSuccess afterSuccess = {},
                                      AlarmDialog::OnClose onClose = {});

}  // namespace velmo::components
