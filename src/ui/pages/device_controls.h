// Operating the devices of one page's grid: a tap, `+`/`-` on the focused card, and the control
// panel opened by a secondary action (right-click, long press, the Menu key or Shift+Enter, or
// the mark on the card). Every command goes the same way: the card shows its effect at once,
// the command is sent in the background, the device is read back a moment later, and a failure
// puts the card back with a message. Locks, gates and doors ask first; protected devices ask for
// the server's passcode.
#pragma once

#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "backend/service.h"
#include "components/control_panel.h"
#include "models/device.h"

class QListView;
class QTimer;

namespace velmo::components {
class DeviceListModel;
}

namespace velmo::ui {

class DeviceControls : public QObject {
  Q_OBJECT

 public:
  using Pending = std::set<std::string, std::less<>>;
  // How long the device waits before it is read back, and how long a press makes a long press.
  static constexpr int kReadBackDelayMs = 1000;
  static constexpr int kLongPressMs = 600;

  // `pending` is the page's set of IDs whose cards a refresh must leave alone.
  DeviceControls(QListView* grid, components::DeviceListModel* model, Pending* pending,
                 core::ServicePtr service, std::function<QWidget*()> window);

  // A tap on the card body: the obvious command, or the panel for devices a tap cannot switch.
  void Tap(const core::Device& d);
  // Opens (or raises) the device's control panel; nothing for devices without one.
  void OpenPanel(const core::Device& d);
  // Asks where needed (confirmation, passcode), then sends `cmd` as described above.
  void Run(const core::DeviceCommand& cmd);
  // A key on the focused card: `+`/`-`, the Menu key, Shift+Enter. True when taken.
  bool HandleKey(int key, Qt::KeyboardModifiers modifiers);

  components::ControlPanel* Panel() const { return panel_; }
  // For tests: the read-back delay (0 reads back at once).
  void SetReadBackDelay(int ms) { readBackDelayMs_ = ms; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void confirmThen(const core::Device& d, std::function<void()> go);
  void withPasscode(const core::Device& d, core::DeviceCommand cmd);
  void send(core::DeviceCommand cmd);
  void failed(const core::Device& before, const core::Error& error);
  void showDevice(const core::Device& d);

  QListView* grid_;
  QObject* viewport_ = nullptr;  // the grid's, which this filters
  components::DeviceListModel* model_;
  Pending* pending_;
  core::ServicePtr service_;
  std::function<QWidget*()> window_;
  QPointer<components::ControlPanel> panel_;
  // Commands in flight per device: the first read-back must not undo a later change.
  std::map<std::string, int, std::less<>> inFlight_;
  int readBackDelayMs_ = kReadBackDelayMs;
  QTimer* longPress_;
  QPersistentModelIndex pressed_;
  bool longPressed_ = false;
};

}  // namespace velmo::ui
