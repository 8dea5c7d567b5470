/*
 * Turns card gestures from attached grids into commands and dialogs, and every command goes
 * through Run. Run either asks first, through ask's one confirmation dialog, or sends at once.
 * send shows the expected record in the store with BeginCommand, sends the command in the
 * background, reads the device back, and ends the command on the UI thread with EndCommand. panel_
 * and asking_ are guarded pointers, so they read null once their dialog is deleted on close, and
 * followPanel keeps the open panel in step with the store.
 */
#include "ui/pages/device_controls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <chrono>

#include "components/alarm_dialog.h"
#include "components/card_grid.h"
#include "components/confirm_dialog.h"
#include "components/control_panel.h"
#include "components/history_dialog.h"
#include "i18n/error_text.h"
#include "i18n/numbers.h"
#include "models/device_control.h"
#include "models/device_fingerprint.h"
#include "qt/background.h"
#include "qt/device_store.h"
#include "qt/text.h"
#include "util/format.h"
#include "util/log.h"

namespace velmo::ui {

using components::CardZone;
using components::ControlPanel;
using core::Device;
using core::DeviceCommand;
using qt::QStr;
using qt::Tr;

DeviceControls::DeviceControls(qt::DeviceStore* store, core::ServicePtr service,
                               std::function<QWidget*()> window, QObject* parent)
    : QObject(parent), store_(store), service_(std::move(service)), window_(std::move(window)) {
  connect(store_, &qt::DeviceStore::rowsChanged, this, [this] { followPanel(); });
  connect(store_, &qt::DeviceStore::reset, this, [this] { followPanel(); });
}

void DeviceControls::Attach(components::CardGrid* grid) {
  connect(grid, &components::CardGrid::tapped, this, [this](const QString& id, CardZone zone) {
    if (zone == CardZone::Favorite) {
      ToggleFavorite(qt::StdStr(id));
    } else {
      Tap(qt::StdStr(id));
    }
  });
  connect(grid, &components::CardGrid::historyRequested, this,
          [this](const QString& id) { OpenHistory(qt::StdStr(id)); });
  connect(grid, &components::CardGrid::controlsRequested, this,
          [this](const QString& id) { OpenPanel(qt::StdStr(id)); });
  connect(grid, &components::CardGrid::stepRequested, this,
          [this](const QString& id, int delta) { Step(qt::StdStr(id), delta); });
}

QWidget* DeviceControls::dialogParent() const {
  // The window callback may be empty or may return null; the active window is the fallback, and
  // callers open nothing when both are null.
  QWidget* parent = window_ ? window_() : nullptr;
  return parent != nullptr ? parent : QApplication::activeWindow();
}

void DeviceControls::Tap(const std::string& id) {
  const Device* found = store_->find(id);
  if (found == nullptr || !found->Controllable) return;
  const Device d = *found;
  if (d.Type == core::types::kAlarmPanel) {
    // Its state comes back through the feed: the dialog reads the panel back after a command.
    if (QWidget* parent = dialogParent()) components::ShowAlarmDialog(parent, service_, d);
    return;
  }
  auto cmd = core::TapCommand(d);
  if (!cmd) {
    // Setpoints and selectors are never sent a switch command: their panel opens instead.
    OpenPanel(id);
    return;
  }
  Run(*cmd);
}

void DeviceControls::ToggleFavorite(const std::string& id) {
  const Device* found = store_->find(id);
  if (found == nullptr) return;
  Device shown = *found;
  // BeginCommand makes the store show the flipped mark at once. The call's result is ignored, so
  // the same EndCommand follows success and failure alike and brings back the server's record.
  const bool favorite = !shown.Favorite;
  shown.Favorite = favorite;
  store_->BeginCommand(shown);
  QPointer<DeviceControls> self(this);
  qt::RunInBackground([self, service = service_, id, favorite] {
    // On success the feed holds the new mark before the store shows its record again.
    (void)service->SetFavorite(core::Context(), id, favorite);
    qt::PostToUi(self, [self, id] { self->store_->EndCommand(id); });
  });
}

void DeviceControls::OpenPanel(const std::string& id) {
  const Device* found = store_->find(id);
  if (found == nullptr) return;
  const Device d = *found;
  if (core::ControlKindOf(d) == core::ControlKind::None || !d.Controllable) return;
  // Only one panel is open at a time: a panel for the same device is raised, and a panel for
  // another device is closed before the new one opens.
  if (panel_) {
    if (panel_->device().ID == d.ID) {
      panel_->raise();
      panel_->activateWindow();
      return;
    }
    panel_->close();
  }
  QWidget* parent = dialogParent();
  if (parent == nullptr) return;
  QPointer<DeviceControls> self(this);
  // The panel's commands take the same path as taps, through Run, and are dropped once this object
  // is gone.
  auto* panel = new ControlPanel(parent, d, [self](const DeviceCommand& cmd) {
    if (self) self->Run(cmd);
  });
  // The panel deletes itself on close, and panel_, a QPointer, then reads null.
  panel->setAttribute(Qt::WA_DeleteOnClose);
  panel_ = panel;
  panel->show();
}

void DeviceControls::OpenHistory(const std::string& id) {
  const Device* found = store_->find(id);
  QWidget* parent = dialogParent();
  if (found == nullptr || parent == nullptr) return;
  components::ShowHistoryDialog(parent, service_, *found);
}

void DeviceControls::Step(const std::string& id, int delta) {
  const Device* found = store_->find(id);
  if (found == nullptr) return;
  if (auto cmd = core::StepCommand(*found, delta)) Run(*cmd);
}

namespace {

// What the confirmation asks: the action named, for this device ("Open “Cancello”?").
QString QuestionFor(const Device& d, const DeviceCommand& cmd) {
  namespace action = core::action;
  std::string_view a = cmd.Action;
  // A toggle is named by its outcome, so a device that is on is asked about switching off.
  if (a == action::kToggle) a = core::IsOn(d) ? action::kOff : action::kOn;
  const bool lock = d.Type == core::types::kLock;
  const bool door = d.Type == core::types::kDoor || d.Type == core::types::kShutter;
  const char* key = "confirm.q.other";
  std::string what;
  if (core::IsMomentary(d)) {
    key = "confirm.q.press";
  } else if (d.Type == core::types::kScene) {
    key = "confirm.q.start";
  } else if (a == action::kOpen || (door && a == action::kOn)) {
    key = "confirm.q.open";
  } else if (a == action::kClose || (door && a == action::kOff)) {
    key = "confirm.q.close";
  } else if (a == action::kStop) {
    key = "confirm.q.stop";
  } else if (lock) {
    key = a == action::kOn ? "confirm.q.lock" : "confirm.q.unlock";
  } else if (a == action::kOn) {
    key = "confirm.q.on";
  } else if (a == action::kOff) {
    key = "confirm.q.off";
  } else if (a == action::kSetColor) {
    key = "confirm.q.color";
  } else if (a == action::kSetLevel) {
    key = "confirm.q.set";
    // Selector levels step by ten, and level/10 indexes the level names. Example: level 20 with
    // names {Off, Low, High} gives "High"; level 25, or a level past the last name, gives "25 %".
    const auto level = core::IntOf(cmd.Value);
    const auto names = core::SelectorLevels(d);
    if (level && d.Type == core::types::kSelector && *level % 10 == 0 &&
        static_cast<size_t>(*level / 10) < names.size()) {
      what = names[static_cast<size_t>(*level / 10)];
    } else if (level) {
      what = std::to_string(*level) + " %";
    }
  } else if (a == action::kSetSetpoint) {
    key = "confirm.q.set";
    // The setpoint may be stored as a number or as an integer. Either one becomes a double
    // formatted for the locale, with the unit appended when there is one.
    std::optional<double> v = core::NumberOf(cmd.Value);
    if (!v) {
      if (auto i = core::IntOf(cmd.Value)) v = static_cast<double>(*i);
    }
    if (v) {
      what = i18n::FormatNumber(*v);
      if (!d.Unit.empty()) what += " " + d.Unit;
    }
  }
  // A set question needs its value; without one it falls back to the generic question, which takes
  // only the device name.
  if (std::string_view(key) == "confirm.q.set") {
    if (what.empty())
      key = "confirm.q.other";
    else
      return QStr(core::Format(i18n::T(key), d.Name, what));
  }
  return QStr(core::Format(i18n::T(key), d.Name));
}

}  // namespace

void DeviceControls::Run(const DeviceCommand& cmd) {
  const Device* found = store_->find(cmd.DeviceID);
  if (found == nullptr) return;
  const Device d = *found;
  // Only what a tap switches asks first; a level or setpoint moved on purpose does not. A
  // protected device always asks, for its passcode.
  const bool switching = cmd.Action == core::action::kOn || cmd.Action == core::action::kOff ||
                         cmd.Action == core::action::kToggle || cmd.Action == core::action::kOpen ||
                         cmd.Action == core::action::kClose;
  // Confirmation is asked only when all three hold: a switching action, a device that needs it,
  // and ConfirmDangerous() returning true. Protected devices skip that test.
  const bool dangerous = switching && core::NeedsConfirmation(d) && components::ConfirmDangerous();
  if (dangerous || core::IsProtected(d)) {
    ask(d, cmd);
  } else {
    send(cmd);
  }
}

void DeviceControls::ask(const Device& d, const DeviceCommand& cmd) {
  // A newer command for a device already asked about (a slider still moving) takes the place
  // of the one asked.
  if (asking_ && asking_->property("deviceID").toString() == QStr(d.ID) && !asking_->busy()) {
    askedCommand_ = cmd;
    asking_->SetQuestion(QuestionFor(d, cmd));
    return;
  }
  if (asking_) asking_->close();
  QWidget* parent = dialogParent();
  if (parent == nullptr) return;
  auto* box = new components::ConfirmDialog(parent, QuestionFor(d, cmd), QStr(d.Name),
                                            core::IsProtected(d));
  box->setProperty("deviceID", QStr(d.ID));
  box->setAttribute(Qt::WA_DeleteOnClose);
  asking_ = box;
  askedCommand_ = cmd;
  // When confirmed, the handler reads askedCommand_ and the current record rather than the ones
  // from when the dialog opened, so a replaced command or a changed device is what goes out. A
  // device that has vanished just finishes the dialog.
  connect(box, &components::ConfirmDialog::confirmed, this, [this, box](const QString& code) {
    const Device* now = store_->find(askedCommand_.DeviceID);
    if (now == nullptr) {
      box->Finish();
      return;
    }
    DeviceCommand cmd = core::WithPasscode(askedCommand_, *now, qt::StdStr(code));
    // Without a passcode the answer was final and the dialog is closing.
    send(std::move(cmd), box->asksPasscode() ? box : nullptr);
  });
  box->open();
}

void DeviceControls::send(DeviceCommand cmd, QPointer<components::ConfirmDialog> asked) {
  const Device* found = store_->find(cmd.DeviceID);
  if (found == nullptr) return;
  const Device before = *found;
  // A command the check refuses never reaches the store or the server: the question is finished
  // and the failure is reported against the unchanged record.
  if (auto ok = core::CheckCommand(cmd, &before); !ok) {
    if (asked) asked->Finish();
    failed(before, ok.error());
    return;
  }
  // A push button keeps no state: it reads as pressed for a moment, then as before.
  Device shown = core::ApplyCommand(before, cmd);
  if (core::IsMomentary(before)) shown.Status = std::string(core::status::kOn);
  store_->BeginCommand(shown);
  // Timing starts when the store begins showing the command, so the press minimum counts from the
  // tap's visible effect.
  QElapsedTimer began;
  began.start();

  QPointer<DeviceControls> self(this);
  // The delay is copied now, so a later SetReadBackDelay does not change a command already under
  // way.
  const int delay = readBackDelayMs_;
  qt::RunInBackground([self, service = service_, cmd, before, delay, asked, began] {
    const core::Context ctx;
    auto sent = service->SendDeviceCommand(ctx, cmd);
    if (!sent) {
      core::LogLine("Command error: " + sent.error().message);
      qt::PostToUi(self, [self, before, asked, error = std::move(sent.error())] {
        self->store_->EndCommand(before.ID);
        // EndCommand has already returned the card to the server's record. A refused passcode on a
        // passcode question keeps the dialog open; any other failure finishes the question and is
        // reported through failed.
        if (asked && error.Kind() == core::ErrorKind::WrongCode) {
          // The dialog stays: the same question, another try.
          asked->ShowRetry(Tr("confirm.wrong_passcode"));
          return;
        }
        if (asked) asked->Finish();
        self->failed(before, error);
      });
      return;
    }
    // On success the question is finished before the read-back delay, so it does not wait for that
    // delay.
    qt::PostToUi(self, [asked] {
      if (asked) asked->Finish();
    });
    // Give the server a moment to apply the command before reading the device back; the
    // record read goes into the feed, which the store shows once the command ends.
    ctx.SleepFor(std::chrono::milliseconds(delay));
    // A failed read of the single device falls back to a full refresh.
    if (!service->GetDeviceByID(ctx, cmd.DeviceID)) service->RefreshNow(false);
    qt::PostToUi(self, [self, id = cmd.DeviceID, began, momentary = core::IsMomentary(before)] {
      // A press stays visible long enough to be seen, however quick the server.
      const qint64 left = momentary ? kPressShownMs - began.elapsed() : 0;
      if (left <= 0) {
        self->store_->EndCommand(id);
        return;
      }
      QTimer::singleShot(static_cast<int>(left), self.data(), [self, id] {
        if (self) self->store_->EndCommand(id);
      });
    });
  });
}

void DeviceControls::failed(const Device& before, const core::Error& error) {
  const bool wrongCode = error.Kind() == core::ErrorKind::WrongCode;
  // A refused passcode has its own text; other errors go through the user error wording.
  const QString text =
      wrongCode ? Tr("control.wrong_passcode")
                : QStr(core::Format(i18n::T("control.failed"), i18n::UserErrorText(error)));
  // An open panel for the same device shows the error itself, so no message box stacks over it.
  if (panel_ && panel_->device().ID == before.ID) {
    panel_->ShowError(text);
    return;
  }
  QWidget* parent = dialogParent();
  if (parent == nullptr) return;
  auto* box = new QMessageBox(QMessageBox::Warning, Tr("control.failed.title"), text,
                              QMessageBox::Ok, parent);
  box->setObjectName(QStringLiteral("commandFailedBox"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void DeviceControls::followPanel() {
  if (!panel_) return;
  if (const Device* d = store_->find(panel_->device().ID)) {
    // SetDevice is called only when the record's fingerprint differs from the panel's copy. A
    // device no longer in the store leaves the panel showing its last record.
    if (core::DeviceFingerprint(*d) != core::DeviceFingerprint(panel_->device())) {
      panel_->SetDevice(*d);
    }
  }
}

}  // namespace velmo::ui
