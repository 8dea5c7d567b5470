#include "ui/pages/device_controls.h"

#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <chrono>

#include "components/control_panel.h"
#include "components/device_list_model.h"
#include "i18n/error_text.h"
#include "models/device_control.h"
#include "qt/background.h"
#include "qt/text.h"
#include "util/format.h"
#include "util/log.h"

namespace velmo::ui {

using components::ControlPanel;
using core::Device;
using core::DeviceCommand;
using qt::QStr;
using qt::Tr;

DeviceControls::DeviceControls(QListView* grid, components::DeviceListModel* model,
                               Pending* pending, core::ServicePtr service,
                               std::function<QWidget*()> window)
    : QObject(grid),
      grid_(grid),
      model_(model),
      pending_(pending),
      service_(std::move(service)),
      window_(std::move(window)) {
  longPress_ = new QTimer(this);
  longPress_->setSingleShot(true);
  longPress_->setInterval(kLongPressMs);
  connect(longPress_, &QTimer::timeout, this, [this] {
    if (!pressed_.isValid()) return;
    longPressed_ = true;
    OpenPanel(model_->DeviceFor(pressed_));
  });
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QListView::customContextMenuRequested, this, [this](const QPoint& pos) {
    const QModelIndex index = grid_->indexAt(pos);
    if (index.isValid()) OpenPanel(model_->DeviceFor(index));
  });
  viewport_ = grid_->viewport();
  viewport_->installEventFilter(this);
  QPointer<DeviceControls> self(this);
  model_->SetControlsAction([self](const Device& d) {
    if (self) self->OpenPanel(d);
  });
}

void DeviceControls::Tap(const Device& tapped) {
  const int row = model_->IndexByID(tapped.ID);
  const Device d = row >= 0 ? model_->DeviceAt(row) : tapped;
  auto cmd = core::TapCommand(d);
  if (!cmd) {
    // Setpoints and selectors are never sent a switch command: their panel opens instead.
    OpenPanel(d);
    return;
  }
  Run(*cmd);
}

void DeviceControls::OpenPanel(const Device& tapped) {
  const int row = model_->IndexByID(tapped.ID);
  const Device d = row >= 0 ? model_->DeviceAt(row) : tapped;
  if (core::ControlKindOf(d) == core::ControlKind::None || !d.Controllable) return;
  if (panel_) {
    if (panel_->device().ID == d.ID) {
      panel_->raise();
      panel_->activateWindow();
      return;
    }
    panel_->close();
  }
  QWidget* parent = window_ ? window_() : nullptr;
  QPointer<DeviceControls> self(this);
  auto* panel = new ControlPanel(parent != nullptr ? parent : grid_->window(), d,
                                 [self](const DeviceCommand& cmd) {
                                   if (self) self->Run(cmd);
                                 });
  panel->setAttribute(Qt::WA_DeleteOnClose);
  panel_ = panel;
  panel->show();
}

bool DeviceControls::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
  const QModelIndex current = grid_->currentIndex();
  if (!current.isValid()) return false;
  const Device d = model_->DeviceFor(current);
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (key == Qt::Key_Menu || (enter && (modifiers & Qt::ShiftModifier))) {
    OpenPanel(d);
    return true;
  }
  if (key == Qt::Key_Plus || key == Qt::Key_Minus || key == Qt::Key_Equal) {
    if (auto cmd = core::StepCommand(d, key == Qt::Key_Minus ? -1 : 1)) Run(*cmd);
    return true;
  }
  return false;
}

void DeviceControls::Run(const DeviceCommand& cmd) {
  const int row = model_->IndexByID(cmd.DeviceID);
  if (row < 0) return;
  const Device d = model_->DeviceAt(row);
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
  QWidget* parent = window_ ? window_() : nullptr;
  auto* box = new QMessageBox(QMessageBox::Question, Tr("control.confirm.title"),
                              QStr(core::Format(i18n::T("control.confirm.text"), d.Name)),
                              QMessageBox::Cancel, parent != nullptr ? parent : grid_->window());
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
  QWidget* parent = window_ ? window_() : nullptr;
  auto* ask = new QInputDialog(parent != nullptr ? parent : grid_->window());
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
  const int row = model_->IndexByID(cmd.DeviceID);
  if (row < 0) return;
  const Device before = model_->DeviceAt(row);
  if (auto ok = core::CheckCommand(cmd, &before); !ok) {
    failed(before, ok.error());
    return;
  }
  showDevice(core::ApplyCommand(before, cmd));
  pending_->insert(cmd.DeviceID);
  ++inFlight_[cmd.DeviceID];

  QPointer<QObject> guard(this);
  auto service = service_;
  const int delay = readBackDelayMs_;
  qt::RunInBackground([this, guard, service, cmd, before, delay] {
    const core::Context ctx;
    auto sent = service->SendDeviceCommand(ctx, cmd);
    if (!sent) {
      core::LogLine("Command error: " + sent.error().message);
      qt::PostToUi(guard, [this, before, error = std::move(sent.error())] {
        const std::string& id = before.ID;
        if (--inFlight_[id] <= 0) {
          inFlight_.erase(id);
          pending_->erase(id);
        }
        failed(before, error);
      });
      return;
    }
    // Give the server a moment to apply the command before reading the device back.
    ctx.SleepFor(std::chrono::milliseconds(delay));
    auto fresh = service->GetDeviceByID(ctx, cmd.DeviceID);
    qt::PostToUi(guard, [this, id = cmd.DeviceID, fresh = std::move(fresh)] {
      const bool last = --inFlight_[id] <= 0;
      // A later command's own read-back tells the final state.
      if (fresh && last) showDevice(*fresh);
      if (last) {
        inFlight_.erase(id);
        pending_->erase(id);
      }
      model_->RepaintAll();
    });
  });
}

void DeviceControls::failed(const Device& before, const core::Error& error) {
  showDevice(before);
  const bool wrongCode = error.Kind() == core::ErrorKind::WrongCode;
  const QString text =
      wrongCode ? Tr("control.wrong_passcode")
                : QStr(core::Format(i18n::T("control.failed"), i18n::UserErrorText(error)));
  if (panel_ && panel_->device().ID == before.ID) {
    panel_->ShowError(text);
    return;
  }
  QWidget* parent = window_ ? window_() : nullptr;
  if (parent == nullptr) return;
  auto* box = new QMessageBox(QMessageBox::Warning, Tr("control.confirm.title"), text,
                              QMessageBox::Ok, parent);
  box->setObjectName(QStringLiteral("commandFailedBox"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void DeviceControls::showDevice(const Device& d) {
  model_->ReplaceByID(d);
  if (panel_ && panel_->device().ID == d.ID) panel_->SetDevice(d);
}

bool DeviceControls::eventFilter(QObject* watched, QEvent* event) {
  // Compared by address: while the grid is being destroyed, asking it for its viewport would
  // call into an object that is no longer a scroll area.
  if (watched != viewport_) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(event);
      longPressed_ = false;
      if (me->button() != Qt::LeftButton) break;
      const QModelIndex index = grid_->indexAt(me->position().toPoint());
      pressed_ = QPersistentModelIndex(index);
      if (index.isValid()) longPress_->start();
      break;
    }
    case QEvent::MouseMove:
      // A finger that slides is scrolling, not pressing.
      if (pressed_.isValid() &&
          grid_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()) != pressed_) {
        longPress_->stop();
      }
      break;
    case QEvent::MouseButtonRelease:
      longPress_->stop();
      pressed_ = QPersistentModelIndex();
      if (longPressed_) {
        // The long press opened the panel: the release is not a tap too.
        longPressed_ = false;
        return true;
      }
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace velmo::ui
