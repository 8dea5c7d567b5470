/*
 * Puts a tray icon whose menu shows or hides the window, lists favourites as quick toggles, and
 * quits. The Tray owns the menu and refills it on every aboutToShow from the device list the
 * service's feed already holds. The icon is created the first time it is made visible where a tray
 * exists. Toggling a favourite sends its tap command on a background task, then reads the device
 * back so the held list gets the fresh record.
 */
#include "app/tray.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include "models/device_control.h"
#include "qt/background.h"
#include "qt/text.h"
#include "util/log.h"

namespace velmo::app {

using core::Device;
using qt::QStr;
using qt::Tr;

Tray::Tray(Deps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), menu_(std::make_unique<QMenu>()) {
  menu_->setObjectName(QStringLiteral("trayMenu"));
  // Filled as it opens, from the held list of that moment.
  connect(menu_.get(), &QMenu::aboutToShow, this, &Tray::RebuildMenu);
}

Tray::~Tray() = default;

bool Tray::Available() {
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void Tray::SetVisible(bool visible) {
  // The icon is created only once, on the first request to show where a tray exists, so the
  // activation handler is connected a single time; later calls only change its visibility.
  if (visible && !icon_ && Available()) {
    icon_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
    icon_->setToolTip(QStringLiteral("Velmo"));
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
      // A plain click shows or hides the window; the menu has its own button.
      if (r != QSystemTrayIcon::Trigger) return;
      // Every window callback is optional: an unset windowVisible counts as hidden, so a click
      // then shows the window.
      if (deps_.windowVisible && deps_.windowVisible()) {
        if (deps_.hideWindow) deps_.hideWindow();
      } else if (deps_.showWindow) {
        deps_.showWindow();
      }
    });
  }
  if (icon_) icon_->setVisible(visible);
}

bool Tray::IsVisible() const {
  return icon_ != nullptr && icon_->isVisible();
}

std::vector<Device> Tray::QuickToggles(const std::vector<Device>& devices) {
  std::vector<Device> out;
  for (const Device& d : devices) {
    // A device is kept only if it is a favourite with a tap command and needs neither confirmation
    // nor protection; any one failing check drops it.
    if (!d.Favorite || !core::TapCommand(d) || core::NeedsConfirmation(d) || core::IsProtected(d))
      continue;
    out.push_back(d);
  }
  return out;
}

std::vector<Device> Tray::heldFavourites() const {
  if (!deps_.service) return {};
  auto feed = deps_.service->Feed();
  if (!feed) return {};
  // Only what is held already: the menu must open at once, never wait for the server.
  const auto now = core::Context::WithTimeout(core::Context(), std::chrono::nanoseconds(0));
  auto list = feed->Devices(now);
  if (!list) return {};
  return QuickToggles(**list);
}

void Tray::RebuildMenu() {
  menu_->clear();
  const bool visible = deps_.windowVisible && deps_.windowVisible();
  QAction* showHide = menu_->addAction(Tr(visible ? "tray.hide" : "tray.show"));
  showHide->setObjectName(QStringLiteral("tray.showHide"));
  // visible is captured when the menu is built, so the action does what its label said even if the
  // window changed state before it was clicked.
  connect(showHide, &QAction::triggered, this, [this, visible] {
    if (visible && deps_.hideWindow) deps_.hideWindow();
    if (!visible && deps_.showWindow) deps_.showWindow();
  });

  menu_->addSection(Tr("tray.favorites"));
  const std::vector<Device> favourites = heldFavourites();
  if (favourites.empty()) {
    QAction* none = menu_->addAction(Tr("tray.favorites.none"));
    none->setEnabled(false);
  }
  for (const Device& d : favourites) {
    QAction* a = menu_->addAction(QStr(d.Name));
    a->setObjectName(QStr("tray.device." + d.ID));
    a->setCheckable(true);
    a->setChecked(core::IsOn(d));
    // The device is copied into the handler, so toggle works from the record as it was when the
    // menu opened.
    connect(a, &QAction::triggered, this, [this, d] { toggle(d); });
  }

  menu_->addSeparator();
  QAction* quit = menu_->addAction(Tr("tray.quit"));
  quit->setObjectName(QStringLiteral("tray.quit"));
  connect(quit, &QAction::triggered, this, [this] {
    if (deps_.quit) deps_.quit();
  });
}

void Tray::toggle(const Device& d) {
  auto cmd = core::TapCommand(d);
  if (!cmd) return;
  // The service pointer and command are copied into the task, which needs nothing from this Tray
  // once started; one 15-second context bounds both the send and the read-back.
  qt::RunInBackground([service = deps_.service, cmd = *cmd] {
    const core::Context ctx = core::Context::WithTimeout(core::Context(), std::chrono::seconds(15));
    // A failed send is only logged and no read-back follows.
    if (auto sent = service->SendDeviceCommand(ctx, cmd); !sent) {
      core::LogLine("Command error: " + sent.error().message);
      return;
    }
    // The fresh record reaches the held list, and from there every page and the next menu.
    (void)service->GetDeviceByID(ctx, cmd.DeviceID);
  });
}

}  // namespace velmo::app
