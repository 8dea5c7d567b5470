// The one controller of the device pages: it takes what their grids ask for (a tap, the star,
// the history corner, the control panel, `+`/`-`) and acts through the service. Every command
// goes the same way: the store shows its effect at once, the command is sent in the background,
// the device is read back a moment later into the feed, and then the store shows the server's
// record again (the state before, when the command failed, with a message). Locks, gates and
// doors ask first, and protected devices ask for the server's passcode, in one question that names
// the action; a refused passcode leaves the question open to try again.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>

#include "backend/service.h"
#include "components/confirm_dialog.h"
#include "components/control_panel.h"
#include "models/device.h"

namespace velmo::components {
class CardGrid;
}
namespace velmo::qt {
class DeviceStore;
}

namespace velmo::ui {

class DeviceControls : public QObject {
  Q_OBJECT

 public:
  // How long the device waits before it is read back.
  static constexpr int kReadBackDelayMs = 1000;
  // How long a push button at least reads as pressed after a tap.
  static constexpr int kPressShownMs = 600;

  // `window` is the parent of the dialogs and panels it opens.
  DeviceControls(qt::DeviceStore* store, core::ServicePtr service, std::function<QWidget*()> window,
                 QObject* parent = nullptr);

  // Acts on what this grid asks for.
  void Attach(components::CardGrid* grid);

  // A tap on the card body: the obvious command, the security panel, or the control panel for
  // devices a tap cannot switch.
  void Tap(const std::string& id);
  // The star: marks or unmarks a favourite on the server.
  void ToggleFavorite(const std::string& id);
  // Opens (or raises) the device's control panel; nothing for devices without one.
  void OpenPanel(const std::string& id);
  void OpenHistory(const std::string& id);
  // `+`/`-` on a card: the next step of its level or setpoint.
  void Step(const std::string& id, int delta);
  // Asks where needed (confirmation, passcode), then sends `cmd` as described above.
  void Run(const core::DeviceCommand& cmd);

  components::ControlPanel* Panel() const { return panel_; }
  // The question open now, or null.
  components::ConfirmDialog* Question() const {
    return asking_ && asking_->isVisible() ? asking_.data() : nullptr;
  }
  // For tests: the read-back delay (0 reads back at once).
  void SetReadBackDelay(int ms) { readBackDelayMs_ = ms; }

 private:
  QWidget* dialogParent() const;
  // The one question before a dangerous or protected command.
  void ask(const core::Device& d, const core::DeviceCommand& cmd);
  // `asked`: the question that let the command go, told how it ended (a refused passcode
  // keeps it open).
  void send(core::DeviceCommand cmd, QPointer<components::ConfirmDialog> asked = nullptr);
  void failed(const core::Device& before, const core::Error& error);
  // The open panel follows its device's record in the store.
  void followPanel();

  qt::DeviceStore* store_;
  core::ServicePtr service_;
  std::function<QWidget*()> window_;
  QPointer<components::ControlPanel> panel_;
  QPointer<components::ConfirmDialog> asking_;
  core::DeviceCommand askedCommand_;
  int readBackDelayMs_ = kReadBackDelayMs;
};

}  // namespace velmo::ui
