// The control panel of one device: the controls its kind has beyond a tap (a level slider,
// Open/Stop/Close, the selector's levels, a setpoint field with − / +, a colour picker with
// brightness; On/Off for lamps with a level). Typed numbers are read in the chosen language and
// refused in place, with the allowed range, when they are not numbers in range: nothing is sent.
// The panel only asks for commands; the page applies each one to the card at once, sends it in
// the background, reads the device back and hands the result (or the rolled-back device and a
// message) to the panel, exactly as for a tap.
#pragma once

#include <QDialog>
#include <QElapsedTimer>

#include <functional>
#include <optional>

#include "models/device.h"

class QAbstractButton;
class QButtonGroup;
class QLineEdit;
class QKeyEvent;
class QLabel;
class QSlider;
class QTimer;

namespace velmo::components {

class ControlPanel : public QDialog {
  Q_OBJECT

 public:
  using Send = std::function<void(const core::DeviceCommand&)>;

  // A slider being dragged sends at most one command in this interval; its last value is
  // always sent when it is let go.
  static constexpr int kSendIntervalMs = 350;

  ControlPanel(QWidget* parent, core::Device device, Send send);
  ~ControlPanel() override;

  const core::Device& device() const { return device_; }
  // The device as the card now shows it: the controls follow, except one the user is moving.
  void SetDevice(const core::Device& device);
  // A failed command, in plain words, under the controls (empty hides it).
  void ShowError(const QString& text);

  // For tests: the commands asked for so far.
  int sentCount() const { return sent_; }

 protected:
  // Enter confirms a typed value or presses the focused button; it never closes the panel.
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void buildOnOff();
  void refreshOnOff(bool on);
  void buildLevel(const QString& label);
  void buildBlindsButtons();
  void buildSelector();
  void buildSetpoint();
  void buildColor();
  void refreshControls();
  // The setpoint typed and confirmed: sent when it reads as a number in range, else refused in
  // place and nothing sent.
  void typedSetpoint();
  // − / +: one step from the value shown, never past the range.
  void stepSetpoint(int direction);
  // The setpoint the field shows, when it reads as one.
  std::optional<double> shownSetpoint() const;
  void ShowInputError(QLabel* where, QLineEdit* field, const QString& text);
  // Sends now, or after the rest of the interval when one was sent just before.
  void request(core::DeviceCommand cmd);
  void flush();
  void sendNow(const core::DeviceCommand& cmd);
  void sendColor();
  void showColor(const QString& color);

  core::Device device_;
  Send send_;
  int sent_ = 0;
  QElapsedTimer lastSend_;
  QTimer* pendingTimer_;
  std::optional<core::DeviceCommand> pending_;

  QSlider* level_ = nullptr;
  QLineEdit* levelValue_ = nullptr;
  QLabel* levelError_ = nullptr;
  QAbstractButton* on_ = nullptr;
  QAbstractButton* off_ = nullptr;
  QButtonGroup* levels_ = nullptr;
  QLineEdit* setpoint_ = nullptr;
  QLabel* setpointError_ = nullptr;
  QSlider* brightness_ = nullptr;
  QLabel* brightnessValue_ = nullptr;
  QSlider* white_ = nullptr;
  QAbstractButton* preview_ = nullptr;
  QString color_;
  QLabel* error_ = nullptr;
};

// Whether locks, gates, doors and the security panel ask before a tap operates them (on unless
// the user turned it off in Settings). Process-wide; UI thread.
bool ConfirmDangerous();
void SetConfirmDangerous(bool ask);

}  // namespace velmo::components
