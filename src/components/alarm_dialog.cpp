/*
 * Runs a window-modal dialog for an alarm panel: it shows the panel's current state, takes a PIN
 * and offers arm-home, arm-away and disarm, with the button for the state already in force
 * disabled. An action sends the command with the PIN on a worker, waits, reads the device back,
 * and then, on the UI thread, either shows the translated error in the status slot or closes and
 * passes the fresh device to afterSuccess. While a command runs the dialog is busy: its controls
 * are disabled and reject and close are refused. onClose runs once, on the first non-spontaneous
 * hide, and the dialog deletes itself when closed.
 */
#include "components/alarm_dialog.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <optional>
#include <thread>

#include "i18n/error_text.h"
#include "i18n/registry.h"
#include "look/announce.h"
#include "look/importance.h"
#include "look/nav_icons.h"
#include "look/separator.h"
#include "look/theme.h"
#include "qt/background.h"
#include "qt/text.h"
#include "util/context.h"

namespace velmo::components {

using qt::QStr;
using qt::StdStr;

using core::Context;
using core::Device;
using i18n::T;

namespace {

// The theme padding between items.
int Padding() {
  return look::CurrentTheme().padding;
}

QWidget* Separator(QWidget* parent) {
  return new look::SeparatorLine(parent);
}

// What one action ended with: the command's error, or the read-back's outcome.
struct Outcome {
  std::optional<core::Error> commandError;
  core::Result<Device> readBack;
};

}  // namespace

// Both the "Arm" and "Armed" spellings map to one label, and any value not listed passes through
// unchanged; for example "Armed Away" gives the armed-away text, while an unlisted "Triggered"
// stays "Triggered".
std::string formatAlarmStatus(std::string_view raw) {
  if (raw.empty()) return T("alarm.status.unknown");
  if (raw == "Alert") return T("alarm.status.alert");
  if (raw == "Normal") return T("alarm.status.disarmed");
  if (raw == "Arm Home" || raw == "Armed Home") return T("alarm.status.armed_home");
  if (raw == "Arm Away" || raw == "Armed Away") return T("alarm.status.armed_away");
  return std::string(raw);
}

// A missing raw-status entry gives an empty string, which formatAlarmStatus shows as unknown and
// disableCurrentState treats as no known state, leaving all three actions enabled.
std::string alarmRawStatus(const Device& panel) {
  const std::string* raw = core::TextOf(panel.Metadata, core::meta::kRawStatus);
  return raw != nullptr ? *raw : std::string();
}

AlarmDialog::AlarmDialog(QWidget* parent, core::ServicePtr service, Device device,
                         AfterSuccess afterSuccess, OnClose onClose)
    : QDialog(parent),
      service_(std::move(service)),
      device_(std::move(device)),
      afterSuccess_(std::move(afterSuccess)),
      onClose_(std::move(onClose)) {
  setObjectName(QStringLiteral("alarmDialog"));
  // The dialog deletes itself once closed, which is why RunAction copies what it needs before
  // close() and why ShowAlarmDialog hands out a QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(QStr(T("alarm.dialog.title") + " — " + device_.Name));

  state_ = new QLabel(
      QStr(T("alarm.current_state") + ": " + formatAlarmStatus(alarmRawStatus(device_))), this);
  state_->setObjectName(QStringLiteral("alarmState"));
  state_->setAlignment(Qt::AlignCenter);
  QFont bold = state_->font();
  bold.setBold(true);
  state_->setFont(bold);

  pinEntry_ = new QLineEdit(this);
  pinEntry_->setObjectName(QStringLiteral("alarmPin"));
  pinEntry_->setEchoMode(QLineEdit::Password);
  pinEntry_->setPlaceholderText(QStr(T("alarm.pin.placeholder")));
  pinEntry_->setAccessibleName(QStr(T("a11y.alarm.pin")));

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("alarmStatus"));
  status_->setAlignment(Qt::AlignCenter);
  status_->setWordWrap(true);
  status_->setFont(bold);
  status_->hide();

  indicator_ = new QProgressBar(this);
  indicator_->setObjectName(QStringLiteral("alarmBusy"));
  // setBusy switches between this range and 0..0, the indeterminate running bar.
  indicator_->setRange(0, 1);  // stopped
  indicator_->setTextVisible(false);
  indicator_->setMaximumWidth(160);
  // The busy bar and the status line take turns in one place, which keeps its height: nothing
  // jumps when they come and go, and no empty space is left for both.
  slot_ = new QWidget(this);
  auto* turns = new QStackedLayout(slot_);
  turns->setContentsMargins(0, 0, 0, 0);
  auto* blank = new QWidget(slot_);
  turns->addWidget(blank);
  turns->addWidget(status_);
  turns->addWidget(indicator_);
  // The blank page is index 0, the one setBusy returns to when the bar stops.
  turns->setCurrentWidget(blank);

  auto makeButton = [this](const char* name, const char* key, const char* icon,
                           look::Importance importance) {
    auto* b = new QPushButton(look::ThemeIcon(icon, importance), QStr(T(key)), this);
    b->setObjectName(QString::fromLatin1(name));
    // With auto-default off, pressing Return in the PIN field does not press an action button.
    b->setAutoDefault(false);
    look::SetImportance(b, importance);
    return b;
  };
  armHome_ = makeButton("alarmArmHome", "alarm.action.arm_home", "home", look::Importance::Warning);
  armAway_ = makeButton("alarmArmAway", "alarm.action.arm_away", "send", look::Importance::High);
  disarm_ = makeButton("alarmDisarm", "alarm.action.disarm", "confirm", look::Importance::Success);
  cancel_ = makeButton("alarmCancel", "alarm.action.cancel", "cancel", look::Importance::Low);
  connect(armHome_, &QPushButton::clicked, this,
          [this] { RunAction(core::action::kAlarmArmHome); });
  connect(armAway_, &QPushButton::clicked, this,
          [this] { RunAction(core::action::kAlarmArmAway); });
  connect(disarm_, &QPushButton::clicked, this, [this] { RunAction(core::action::kAlarmDisarm); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::close);

  auto* info = new QVBoxLayout();
  info->setSpacing(Padding());
  info->addWidget(state_);
  info->addWidget(Separator(this));
  info->addWidget(pinEntry_);
  info->addWidget(slot_);

  auto* actions = new QVBoxLayout();
  actions->setSpacing(Padding());
  for (QPushButton* b : {armHome_, armAway_, disarm_}) {
    actions->addWidget(Separator(this));
    actions->addWidget(b);
  }

  auto* bottom = new QVBoxLayout();
  bottom->setSpacing(Padding());
  bottom->addWidget(Separator(this));
  bottom->addWidget(cancel_);

  auto* content = new QVBoxLayout(this);
  content->setSpacing(Padding());
  content->addLayout(info);
  content->addLayout(actions);
  content->addLayout(bottom);
  content->setSizeConstraint(QLayout::SetMinimumSize);

  // busy_ is still false here, so only the current state's button is disabled; for example raw
  // "Normal" disables disarm alone.
  disableCurrentState();
  // Fixed starting width of 300, with the height taken from the content's minimum.
  resize(300, minimumSizeHint().height());
}

void AlarmDialog::disableCurrentState() {
  // The state the panel is in is not offered again.
  const std::string raw = alarmRawStatus(device_);
  const bool home = raw == "Arm Home" || raw == "Armed Home";
  const bool away = raw == "Arm Away" || raw == "Armed Away";
  const bool disarmed = raw == "Normal";
  armHome_->setEnabled(!busy_ && !home);
  armAway_->setEnabled(!busy_ && !away);
  disarm_->setEnabled(!busy_ && !disarmed);
}

void AlarmDialog::setBusy(bool busy) {
  busy_ = busy;
  // The loop enables or disables every control alike, so when idle the current state's button must
  // be disabled again afterwards.
  for (QWidget* w :
       std::initializer_list<QWidget*>{armHome_, armAway_, disarm_, cancel_, pinEntry_}) {
    w->setEnabled(!busy);
  }
  if (!busy) disableCurrentState();
  auto* turns = static_cast<QStackedLayout*>(slot_->layout());
  if (busy) {
    indicator_->setRange(0, 0);  // running
    turns->setCurrentWidget(indicator_);
  } else {
    indicator_->setRange(0, 1);
    // The slot returns to blank only if the bar is showing; a status line already on display
    // stays.
    if (turns->currentWidget() == indicator_) turns->setCurrentIndex(0);
  }
}

void AlarmDialog::showError(const std::string& message) {
  status_->setText(QStr("❌ " + message));
  static_cast<QStackedLayout*>(slot_->layout())->setCurrentWidget(status_);
  // Said wherever the focus went while the panel was busy.
  look::Announce(status_, status_->text());
}

void AlarmDialog::RunAction(std::string_view action) {
  // Ignores a second click while a command is running.
  if (busy_) return;
  core::DeviceCommand cmd;
  cmd.DeviceID = device_.ID;
  cmd.Action = std::string(action);
  // The PIN goes as the "pin" parameter even when the field is empty.
  cmd.Params["pin"] = StdStr(pinEntry_->text());
  setBusy(true);
  qt::RunThenCallback(
      [service = service_, cmd = std::move(cmd)] {
        // readBack starts as a failure and is replaced only after a successful send, so the
        // callback never reads it when commandError is set.
        Outcome out{std::nullopt, core::Fail("")};
        {
          // Each step has its own budget: kAlarmCommandTimeout for the send, then
          // kAlarmReadBackDelay of sleep on the worker, then kAlarmReadBackTimeout for the read.
          const Context ctx = Context::WithTimeout(Context::Background(), kAlarmCommandTimeout);
          if (auto sent = service->SendDeviceCommand(ctx, cmd); !sent) {
            out.commandError = sent.error();
            return out;
          }
        }
        // The panel needs a moment before its new state can be read back.
        std::this_thread::sleep_for(kAlarmReadBackDelay);
        const Context ctx = Context::WithTimeout(Context::Background(), kAlarmReadBackTimeout);
        out.readBack = service->GetDeviceByID(ctx, cmd.DeviceID);
        return out;
      },
      this,
      [this](Outcome out) {
        // setBusy(false) comes first so the controls return and the bar gives way before any error
        // is put in the slot.
        setBusy(false);
        if (out.commandError) {
          showError(i18n::UserErrorText(*out.commandError));
          return;
        }
        if (!out.readBack) {
          showError(i18n::UserErrorText(out.readBack.error()));
          return;
        }
        // Closing may delete this dialog; keep what the page needs first.
        AfterSuccess after = afterSuccess_;
        Device fresh = std::move(*out.readBack);
        // Closing hides the dialog, which fires hideEvent, so onClose runs before afterSuccess.
        close();
        if (after) after(fresh);
      });
}

void AlarmDialog::reject() {
  // Escape or any other reject is ignored while a command runs, so the result always finds the
  // dialog open.
  if (busy_) return;
  QDialog::reject();
}

void AlarmDialog::closeEvent(QCloseEvent* e) {
  if (busy_) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void AlarmDialog::hideEvent(QHideEvent* e) {
  QDialog::hideEvent(e);
  // Hides the system causes, such as minimising, do not count, and closeRan_ keeps onClose to a
  // single call however often the dialog is hidden.
  if (e->spontaneous() || closeRan_) return;
  closeRan_ = true;
  if (onClose_) onClose_();
}

// The returned QPointer becomes null once the dialog deletes itself on close.
QPointer<AlarmDialog> ShowAlarmDialog(QWidget* parent, core::ServicePtr service,
                                      const Device& device, AlarmDialog::AfterSuccess afterSuccess,
                                      AlarmDialog::OnClose onClose) {
  auto* dialog = new AlarmDialog(parent, std::move(service), device, std::move(afterSuccess),
                                 std::move(onClose));
  QPointer<AlarmDialog> handle(dialog);
  // show() rather than exec(): the call returns at once, and window modality blocks only the
  // parent window.
  dialog->show();
  return handle;
}

}  // namespace velmo::components
