#include "ui/pages/device_controls.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <chrono>

#include "components/alarm_dialog.h"
#include "components/card_grid.h"
#include "components/control_panel.h"
#include "components/history_dialog.h"
#include "i18n/error_text.h"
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
  auto* panel = new ControlPanel(parent, d, [self](const DeviceCommand& cmd) {
    if (self) self->Run(cmd);
  });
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

void DeviceControls::Run(const DeviceCommand& cmd) {
  const Device* found = store_->find(cmd.DeviceID);
  if (found == nullptr) return;
  const Device d = *found;
  // Only what a tap switches asks first; a level or setpoint moved on purpose does not.
  const bool switching = cmd.Action == core::action::kOn || cmd.Action == core::action::kOff ||
                         cmd.Action == core::action::kToggle || cmd.Action == core::action::kOpen ||
                         cmd.Action == core::action::kClose;
  QPointer<DeviceControls> self(this);
  auto go = [self, d, cmd] {
    if (self) self->withPasscode(d, cmd);
  };
  if (switching && core::NeedsConfirmation(d) && components::ConfirmDangerous()) {
    confirmThen(d, go);
  } else {
    go();
  }
}

void DeviceControls::confirmThen(const Device& d, std::function<void()> go) {
  QWidget* parent = dialogParent();
  if (parent == nullptr) return;
  auto* box = new QMessageBox(QMessageBox::Question, Tr("control.confirm.title"),
                              QStr(core::Format(i18n::T("control.confirm.text"), d.Name)),
                              QMessageBox::Cancel, parent);
  box->setObjectName(QStringLiteral("confirmBox"));
  QPushButton* ok = box->addButton(Tr("control.confirm.ok"), QMessageBox::AcceptRole);
  ok->setObjectName(QStringLiteral("confirmOk"));
  box->setDefaultButton(QMessageBox::Cancel);
  box->setAttribute(Qt::WA_DeleteOnClose);
  connect(box, &QMessageBox::buttonClicked, this, [ok, go = std::move(go)](QAbstractButton* b) {
    if (b == ok) go();
  });
  box->open();
}

void DeviceControls::withPasscode(const Device& d, DeviceCommand cmd) {
  if (!core::IsProtected(d)) {
    send(std::move(cmd));
    return;
  }
  QWidget* parent = dialogParent();
  if (parent == nullptr) return;
  auto* ask = new QInputDialog(parent);
  ask->setObjectName(QStringLiteral("passcodeDialog"));
  ask->setWindowTitle(Tr("control.passcode.title"));
  ask->setLabelText(QStr(core::Format(i18n::T("control.passcode.prompt"), d.Name)));
  ask->setTextEchoMode(QLineEdit::Password);
  ask->setAttribute(Qt::WA_DeleteOnClose);
  connect(ask, &QInputDialog::textValueSelected, this, [this, d, cmd](const QString& code) {
    send(core::WithPasscode(cmd, d, qt::StdStr(code)));
  });
  ask->open();
}

void DeviceControls::send(DeviceCommand cmd) {
  const Device* found = store_->find(cmd.DeviceID);
  if (found == nullptr) return;
  const Device before = *found;
  if (auto ok = core::CheckCommand(cmd, &before); !ok) {
    failed(before, ok.error());
    return;
  }
  store_->BeginCommand(core::ApplyCommand(before, cmd));

  QPointer<DeviceControls> self(this);
  const int delay = readBackDelayMs_;
  qt::RunInBackground([self, service = service_, cmd, before, delay] {
    const core::Context ctx;
    auto sent = service->SendDeviceCommand(ctx, cmd);
    if (!sent) {
      core::LogLine("Command error: " + sent.error().message);
      qt::PostToUi(self, [self, before, error = std::move(sent.error())] {
        self->store_->EndCommand(before.ID);
        self->failed(before, error);
      });
      return;
    }
    // Give the server a moment to apply the command before reading the device back; the
    // record read goes into the feed, which the store shows once the command ends.
    ctx.SleepFor(std::chrono::milliseconds(delay));
    if (!service->GetDeviceByID(ctx, cmd.DeviceID)) service->RefreshNow(false);
    qt::PostToUi(self, [self, id = cmd.DeviceID] { self->store_->EndCommand(id); });
  });
}

void DeviceControls::failed(const Device& before, const core::Error& error) {
  const bool wrongCode = error.Kind() == core::ErrorKind::WrongCode;
  const QString text =
      wrongCode ? Tr("control.wrong_passcode")
                : QStr(core::Format(i18n::T("control.failed"), i18n::UserErrorText(error)));
  if (panel_ && panel_->device().ID == before.ID) {
    panel_->ShowError(text);
    return;
  }
  QWidget* parent = dialogParent();
  if (parent == nullptr) return;
  auto* box = new QMessageBox(QMessageBox::Warning, Tr("control.confirm.title"), text,
                              QMessageBox::Ok, parent);
  box->setObjectName(QStringLiteral("commandFailedBox"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void DeviceControls::followPanel() {
  if (!panel_) return;
  if (const Device* d = store_->find(panel_->device().ID)) {
    if (core::DeviceFingerprint(*d) != core::DeviceFingerprint(panel_->device())) {
      panel_->SetDevice(*d);
    }
  }
}

}  // namespace velmo::ui
