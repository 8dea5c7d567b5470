// The optional icon in the system tray: show or hide the window, the favourites as quick
// toggles, and quit. The menu is built afresh each time it opens, from the held device list.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include "backend/service.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace velmo::app {

class Tray : public QObject {
  Q_OBJECT
 public:
  struct Deps {
    core::ServicePtr service;
    std::function<bool()> windowVisible;
    std::function<void()> showWindow;
    std::function<void()> hideWindow;
    std::function<void()> quit;
  };

  explicit Tray(Deps deps, QObject* parent = nullptr);
  ~Tray() override;

  // Whether this desktop shows tray icons at all.
  static bool Available();
  // Shows or hides the icon (nothing where there is no tray).
  void SetVisible(bool visible);
  bool IsVisible() const;

  // The menu as it opens next; RebuildMenu fills it from the favourites held now.
  QMenu* Menu() const { return menu_.get(); }
  void RebuildMenu();
  // The favourites a tap can switch without asking: no locks or gates, no passcode.
  static std::vector<core::Device> QuickToggles(const std::vector<core::Device>& devices);

 private:
  std::vector<core::Device> heldFavourites() const;
  void toggle(const core::Device& d);

  Deps deps_;
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon* icon_ = nullptr;
};

}  // namespace velmo::app
