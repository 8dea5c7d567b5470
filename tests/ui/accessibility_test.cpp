// What a screen reader finds in Velmo, read through Qt's accessible interfaces as AT-SPI reads
// them: every page and the main dialogs name their controls, a card's default action operates
// the device, a card's change is reported, and one object at a time has the focus.
//
// The events are read the way a screen reader's bridge gets them: a bridge plugin built into the
// test (the offscreen platform has no screen reader to switch Qt's own event path on).
#define QT_STATICPLUGIN
#include <gtest/gtest.h>

#include <map>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleBridge>
#include <QAccessibleBridgePlugin>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "app/application.h"
#include "components/alarm_dialog.h"
#include "components/card_accessible.h"
#include "components/card_grid.h"
#include "components/device_card.h"
#include "components/device_list_model.h"
#include "components/history_dialog.h"
#include "config/app_config.h"
#include "i18n/registry.h"
#include "qt/device_store.h"
#include "support/loopback_backend.h"
#include "support/temp_storage.h"
#include "ui/chrome/footer.h"
#include "ui/layout.h"
#include "ui/pages/device_controls.h"
#include "ui/pages/device_page.h"
#include "ui/pages/settings/settings_page.h"
#include "ui_support.h"

using namespace velmo;

namespace {

struct Event {
  QAccessible::Event type;
  QObject* object;
  int child;
  QAccessible::State changed;
  QString shownNotification;  // what a notification that shows says
};

std::vector<Event>* g_events = nullptr;

void Capture(QAccessibleEvent* e) {
  if (g_events == nullptr) return;
  QAccessible::State changed;
  if (e->type() == QAccessible::StateChanged) {
    changed = static_cast<QAccessibleStateChangeEvent*>(e)->changedStates();
  }
  QString notification;
  if (e->type() == QAccessible::ObjectShow && e->accessibleInterface() != nullptr &&
      e->accessibleInterface()->role() == QAccessible::Notification) {
    notification = e->accessibleInterface()->text(QAccessible::Name);
  }
  g_events->push_back({e->type(), e->object(), e->child(), changed, notification});
}

// The lines a screen reader was given to say without a move of the focus.
QStringList Announced(const std::vector<Event>& events) {
  QStringList out;
  for (const Event& e : events) {
    if (!e.shownNotification.isEmpty()) out << e.shownNotification;
  }
  return out;
}

// The whole tree under `iface`, hidden parts too.
void WalkAll(QAccessibleInterface* iface, std::vector<QAccessibleInterface*>& out, int depth = 0) {
  if (iface == nullptr || !iface->isValid() || depth > 40) return;
  out.push_back(iface);
  for (int i = 0; i < iface->childCount(); ++i)
    WalkAll(iface->child(i), out, depth + 1);
}

// The shown part of the tree under `iface`.
void Walk(QAccessibleInterface* iface, std::vector<QAccessibleInterface*>& out, int depth = 0) {
  if (iface == nullptr || !iface->isValid() || depth > 40) return;
  if (iface->state().invisible) return;
  out.push_back(iface);
  for (int i = 0; i < iface->childCount(); ++i)
    Walk(iface->child(i), out, depth + 1);
}

bool Interactive(QAccessible::Role role) {
  switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ListItem:
      return true;
    default:
      return false;
  }
}

QString Describe(QAccessibleInterface* iface) {
  QString where = iface->object() ? iface->object()->objectName() : QStringLiteral("(item)");
  if (iface->object() && where.isEmpty()) {
    where = QString::fromLatin1(iface->object()->metaObject()->className());
  }
  return where + QStringLiteral(" role ") + QString::number(iface->role());
}

// Interactive objects without a name, and the objects reporting focus, under `root`.
struct Audit {
  QStringList unnamed;
  QStringList focused;
  // Every interactive object reached, by object name, with its accessible name.
  std::map<QString, QString> names;
};

Audit AuditTree(QObject* root) {
  std::vector<QAccessibleInterface*> all;
  Walk(QAccessible::queryAccessibleInterface(root), all);
  Audit a;
  for (QAccessibleInterface* i : all) {
    if (Interactive(i->role())) {
      const QString name = i->text(QAccessible::Name).trimmed();
      if (name.isEmpty()) a.unnamed << Describe(i);
      if (i->object() && !i->object()->objectName().isEmpty()) {
        a.names[i->object()->objectName()] = name;
      }
    }
    // A container whose focus proxy or current item has the focus reports it too: only the
    // innermost object of a focus path counts.
    if (!i->state().focused) continue;
    bool inner = true;
    for (int c = 0; c < i->childCount() && inner; ++c) {
      QAccessibleInterface* child = i->child(c);
      inner = child == nullptr || !child->isValid() || !child->state().focused;
    }
    if (inner) a.focused << Describe(i);
  }
  return a;
}

QAccessibleInterface* CardOf(ui::DeviceCategoryPage* page, const std::string& id) {
  const int row = page->Model()->RowOfID(id);
  if (row < 0) return nullptr;
  QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(page->Grid());
  return grid ? grid->child(row) : nullptr;
}

bool WaitForDevices(const app::Application& app, const std::string& page) {
  return QTest::qWaitFor(
      [&] {
        test::SettleBackground();
        return app.DevicePage(page)->ShowsGrid();
      },
      8000);
}

class Accessibility : public ::testing::Test {
 protected:
  void SetUp() override { g_events = &events_; }
  void TearDown() override {
    QAccessible::setActive(false);
    g_events = nullptr;
    components::SetCardSize(components::kCardSizeNormal);
    i18n::SetLanguage("en");
  }

  std::vector<Event> events_;
};

}  // namespace

class VelmoTestEventBridge : public QAccessibleBridge {
 public:
  void setRootObject(QAccessibleInterface*) override {}
  void notifyAccessibilityUpdate(QAccessibleEvent* event) override { Capture(event); }
};

class VelmoTestEventBridgePlugin : public QAccessibleBridgePlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QAccessibleBridgeFactoryInterface_iid FILE "accessibility_bridge.json")
 public:
  QAccessibleBridge* create(const QString&) override { return new VelmoTestEventBridge; }
};

Q_IMPORT_PLUGIN(VelmoTestEventBridgePlugin)

TEST_F(Accessibility, EveryPageAndDialogNamesItsControlsAndHasOneFocus) {
  test::TempStorage storage;
  // A backend in the list (disabled: the demo stays in use), for the rows' buttons.
  config::AppConfig cfg;
  config::BackendEntry casa = test::LoopbackBackend("dz1", "Casa", 1);
  casa.Enabled = false;
  casa.IsActive = false;
  cfg.Backends = {casa};
  ASSERT_TRUE(cfg.Save(storage).has_value());
  app::Application app(storage);
  app.Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.Window()));
  ASSERT_TRUE(WaitForDevices(app, "home"));

  // Nothing on a hidden page claims the focus: a reader looking for it in the window would
  // land there.
  {
    std::vector<QAccessibleInterface*> all;
    WalkAll(QAccessible::queryAccessibleInterface(app.Window()), all);
    for (QAccessibleInterface* i : all) {
      EXPECT_FALSE(i->state().focused && i->state().invisible) << Describe(i).toStdString();
    }
  }

  std::map<QString, QString> seen;
  for (const char* id : {"home", "dashboard", "switches", "temperatures", "settings", "about"}) {
    SCOPED_TRACE(id);
    app.showPage(id);
    if (auto* page = app.DevicePage(id)) {
      ASSERT_TRUE(WaitForDevices(app, id));
      // The list is named by its page and its cards are items with names of their own.
      QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(page->Grid());
      ASSERT_NE(grid, nullptr);
      EXPECT_EQ(grid->role(), QAccessible::List);
      EXPECT_EQ(grid->text(QAccessible::Name), page->Title());
      ASSERT_EQ(grid->childCount(), page->Model()->rowCount());
      page->Grid()->setCurrentIndex(page->Model()->index(0, 0));
    }
    QApplication::processEvents();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(app.Window());
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name),
              QStringLiteral("Velmo - ") + app.PageByID(id)->GetPageTitle());
    // Settings: each of its tabs in turn; the current one has the focus with the bar.
    auto* tabs = qobject_cast<QTabWidget*>(app.PageByID(id)->Content());
    if (tabs) {
      QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(tabs->tabBar());
      ASSERT_EQ(bar->childCount(), tabs->count());
      EXPECT_EQ(bar->child(0)->state().focused, tabs->tabBar()->hasFocus());
      tabs->tabBar()->setFocus();
      ASSERT_NE(bar->focusChild(), nullptr);
      EXPECT_EQ(bar->focusChild()->role(), QAccessible::PageTab);
      EXPECT_EQ(bar->focusChild()->text(QAccessible::Name), tabs->tabText(tabs->currentIndex()));
      EXPECT_EQ(bar->text(QAccessible::Name), tabs->tabText(tabs->currentIndex()));
      EXPECT_NE(
          QAccessible::queryAccessibleInterface(tabs->currentWidget()->parentWidget())->role(),
          QAccessible::LayeredPane);
      bar->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
      EXPECT_EQ(tabs->currentIndex(), 1);
      EXPECT_TRUE(bar->child(1)->state().focused && bar->child(1)->state().selected);
    }
    for (int tab = 0; tab < (tabs ? tabs->count() : 1); ++tab) {
      if (tabs) tabs->setCurrentIndex(tab);
      QApplication::processEvents();
      const Audit a = AuditTree(app.Window());
      EXPECT_TRUE(a.unnamed.isEmpty()) << a.unnamed.join(u", ").toStdString();
      EXPECT_LE(a.focused.size(), 1) << a.focused.join(u", ").toStdString();
      for (const auto& [object, name] : a.names)
        seen[object] = name;
    }
  }
  // Names that say what they act on.
  EXPECT_EQ(seen[QStringLiteral("backend.delete.dz1")], QStringLiteral("Delete server Casa"));
  EXPECT_EQ(seen[QStringLiteral("backend.edit.dz1")], QStringLiteral("Configure Domoticz Casa"));
  EXPECT_EQ(seen[QStringLiteral("general.interval")], QStringLiteral("Device refresh interval"));
  auto* dark = app.PageByID("settings")
                   ->Content()
                   ->findChild<QWidget*>(QStringLiteral("general.theme.dark"));
  ASSERT_NE(dark, nullptr);
  EXPECT_EQ(dark->parentWidget()->accessibleName(), QStringLiteral("Theme"));

  // The dialogs, each over the window, alone on screen.
  auto audit = [&](QDialog* dialog, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QApplication::processEvents();
    const Audit a = AuditTree(dialog);
    EXPECT_TRUE(a.unnamed.isEmpty()) << a.unnamed.join(u", ").toStdString();
    EXPECT_LE(a.focused.size(), 1) << a.focused.join(u", ").toStdString();
    dialog->close();
  };
  auto* settings = dynamic_cast<ui::SettingsPage*>(app.PageByID("settings"));
  ASSERT_NE(settings, nullptr);
  audit(settings->Servers()->OpenForm(nullptr), "backend form");

  const core::Device panel = *app.Store()->find("panel1");
  audit(components::ShowAlarmDialog(app.Window(), app.GetService(), panel), "alarm dialog");
  const core::Device light = *app.Store()->find("l1");
  audit(components::ShowHistoryDialog(app.Window(), app.GetService(), light), "history dialog");
  test::SettleBackground();
}

TEST_F(Accessibility, ACardsActionsOperateTheDeviceAndItsChangeIsReported) {
  test::TempStorage storage;
  app::Application app(storage);
  app.Show();
  app.showPage("dashboard");
  ASSERT_TRUE(WaitForDevices(app, "dashboard"));
  auto* page = app.DevicePage("dashboard");
  app.Controls()->SetReadBackDelay(0);
  // A screen reader starts listening (the test's bridge hears what it would be told).
  QAccessible::setActive(true);

  QAccessibleInterface* card = CardOf(page, "a5");  // "Ventilatore", off
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->role(), QAccessible::ListItem);
  EXPECT_TRUE(card->text(QAccessible::Name).startsWith(QStringLiteral("Ventilatore, ")));
  EXPECT_TRUE(card->state().checkable);
  EXPECT_FALSE(card->state().checked);
  QAccessibleActionInterface* actions = card->actionInterface();
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(actions->actionNames(),
            (QStringList{QAccessibleActionInterface::pressAction(),
                         components::CardFavoriteAction(), components::CardHistoryAction()}));

  // The default action switches the device, as a tap does, and the card says so; the card
  // under the keyboard says it aloud.
  const QString before = card->text(QAccessible::Name);
  page->Grid()->setFocus();
  page->Grid()->setCurrentIndex(page->Model()->index(page->Model()->RowOfID("a5"), 0));
  events_.clear();
  actions->doAction(actions->actionNames().first());
  EXPECT_EQ(page->Model()->DeviceAt(page->Model()->RowOfID("a5")).Status, "on");
  card = CardOf(page, "a5");
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->state().checked);
  EXPECT_NE(card->text(QAccessible::Name), before);
  const int row = page->Model()->RowOfID("a5");
  auto reported = [&](QAccessible::Event type) {
    return std::ranges::any_of(events_, [&](const Event& e) {
      return e.type == type && e.object == page->Grid() && e.child == row &&
             (type != QAccessible::StateChanged || e.changed.checked);
    });
  };
  EXPECT_TRUE(reported(QAccessible::NameChanged));
  EXPECT_TRUE(reported(QAccessible::StateChanged));
  EXPECT_EQ(Announced(events_), QStringList{card->text(QAccessible::Name)});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app.Store()->Pending(); }, 5000));

  // A repaint of every card (a theme change) says nothing.
  events_.clear();
  app.Devices()->RepaintAll();
  EXPECT_FALSE(std::ranges::any_of(events_, [&](const Event& e) {
    return e.object == page->Grid() &&
           (e.type == QAccessible::NameChanged || e.type == QAccessible::StateChanged);
  }));
  EXPECT_TRUE(Announced(events_).isEmpty());

  // Favourite is an action of its own on a page that offers it.
  card = CardOf(page, "a5");
  const bool favourite = page->Model()->DeviceAt(page->Model()->RowOfID("a5")).Favorite;
  card->actionInterface()->doAction(components::CardFavoriteAction());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        test::SettleBackground();
        return page->Model()->DeviceAt(page->Model()->RowOfID("a5")).Favorite != favourite;
      },
      5000));

  // A read-only sensor has no default action, only its history; it is not checkable.
  QAccessibleInterface* sensor = CardOf(page, "s1");
  ASSERT_NE(sensor, nullptr);
  EXPECT_FALSE(sensor->state().checkable);
  EXPECT_EQ(sensor->actionInterface()->actionNames(),
            (QStringList{components::CardFavoriteAction(), components::CardHistoryAction()}));
  sensor->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_FALSE(app.Store()->Pending());

  // Temperatures offers no favourites: History only.
  app.showPage("temperatures");
  ASSERT_TRUE(WaitForDevices(app, "temperatures"));
  QAccessibleInterface* temp = CardOf(app.DevicePage("temperatures"), "s1");
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(temp->actionInterface()->actionNames(), QStringList{components::CardHistoryAction()});

  // A card that changed while its page was hidden is heard anew when the page shows: its next
  // change is reported against what it says now, not against what it said before.
  app.showPage("switches");
  ASSERT_TRUE(WaitForDevices(app, "switches"));
  QAccessibleInterface* fan = CardOf(app.DevicePage("switches"), "a5");
  ASSERT_NE(fan, nullptr);
  const bool wasOn = fan->state().checked;
  fan->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app.Store()->Pending(); }, 5000));
  app.showPage("dashboard");
  card = CardOf(page, "a5");
  ASSERT_NE(card, nullptr);
  EXPECT_NE(card->state().checked, wasOn);
  events_.clear();
  card->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app.Store()->Pending(); }, 5000));
  EXPECT_TRUE(reported(QAccessible::StateChanged));

  // While no reader listens the grid works nothing out; a reader that starts listening hears
  // the next change against what the card says then.
  auto toggle = [&] {
    CardOf(page, "a5")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.Store()->Pending(); }, 5000));
  };
  QAccessible::setActive(false);
  events_.clear();
  toggle();
  EXPECT_FALSE(reported(QAccessible::StateChanged));
  QAccessible::setActive(true);
  events_.clear();
  toggle();
  EXPECT_TRUE(reported(QAccessible::StateChanged));
  test::SettleBackground();
}

TEST_F(Accessibility, NewErrorsAreAnnouncedAndTheirDialogNamesItsControls) {
  test::TempStorage storage;
  app::Application app(storage);
  app.Show();
  ui::Footer* footer = app.Layout()->GetFooter();
  ASSERT_FALSE(footer->ErrorWrap()->isVisible());
  events_.clear();
  app.ErrorLog().Add("connection refused");
  ASSERT_TRUE(QTest::qWaitFor([&] { return footer->ErrorWrap()->isVisible(); }));
  auto alerts = [&] {
    return std::ranges::count_if(events_, [&](const Event& e) {
      return e.type == QAccessible::Alert &&
             e.object == static_cast<QObject*>(footer->ErrorButton());
    });
  };
  EXPECT_EQ(alerts(), 1);
  ASSERT_EQ(Announced(events_).size(), 1);
  EXPECT_TRUE(Announced(events_).front().startsWith(QStringLiteral("Refresh errors: ")));
  // A further error while the button shows is no new alert.
  app.ErrorLog().Add("connection refused again");
  QApplication::processEvents();
  EXPECT_EQ(alerts(), 1);
  EXPECT_EQ(Announced(events_).size(), 1);

  QTest::mouseClick(footer->ErrorButton(), Qt::LeftButton);
  QDialog* dialog = footer->ErrorDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  const Audit a = AuditTree(dialog);
  EXPECT_TRUE(a.unnamed.isEmpty()) << a.unnamed.join(u", ").toStdString();
  EXPECT_LE(a.focused.size(), 1) << a.focused.join(u", ").toStdString();
  dialog->close();
  test::SettleBackground();
}

#include "accessibility_test.moc"

TEST_F(Accessibility, AConnectionTestsResultIsAnnounced) {
  test::TempStorage storage;
  app::Application app(storage);
  app.Show();
  auto* settings = dynamic_cast<ui::SettingsPage*>(app.PageByID("settings"));
  ASSERT_NE(settings, nullptr);
  app.showPage("settings");
  QDialog* form = settings->Servers()->OpenForm(nullptr);
  ASSERT_NE(form, nullptr);
  auto* result = form->findChild<QLabel*>(QStringLiteral("form.result"));
  ASSERT_NE(result, nullptr);
  auto alerts = [&] {
    return std::ranges::count_if(events_, [&](const Event& e) {
      return e.type == QAccessible::Alert && e.object == static_cast<QObject*>(result);
    });
  };
  // Nothing listens on this loopback port: the test fails at once, and says so.
  form->findChild<QLineEdit*>(QStringLiteral("form.host"))->setText(QStringLiteral("127.0.0.1"));
  form->findChild<QLineEdit*>(QStringLiteral("form.port"))->setText(QStringLiteral("1"));
  events_.clear();
  form->findChild<QPushButton*>(QStringLiteral("form.test"))->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        test::SettleBackground();
        return alerts() > 0;
      },
      8000));
  EXPECT_FALSE(result->text().isEmpty());
  EXPECT_EQ(Announced(events_), QStringList{result->text()});
  form->close();
  test::SettleBackground();
}

TEST_F(Accessibility, TabGoesHeaderPageFooterAndKeepsToTheOpenMenu) {
  test::TempStorage storage;
  app::Application app(storage);
  app.Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.Window()));
  ASSERT_TRUE(WaitForDevices(app, "home"));
  ui::AppLayout* layout = app.Layout();
  auto region = [&](QWidget* w) -> QString {
    if (w == nullptr) return QStringLiteral("none");
    if (layout->GetHeader()->isAncestorOf(w)) return QStringLiteral("header");
    if (layout->GetFooter()->isAncestorOf(w)) return QStringLiteral("footer");
    if (layout->GetSidebar()->isAncestorOf(w)) return QStringLiteral("menu");
    if (layout->Content()->isAncestorOf(w)) return QStringLiteral("page");
    return QStringLiteral("other ") + w->objectName();
  };
  // Tab stops from the focused one on, each as region and the name a screen reader says.
  auto round = [&](Qt::Key key, qsizetype count) {
    QStringList stops;
    for (qsizetype i = 0; i < count; ++i) {
      QTest::keyClick(QApplication::focusWidget(), key);
      QWidget* w = QApplication::focusWidget();
      QAccessibleInterface* iface = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
      stops << region(w) + QLatin1Char(' ') + (iface ? iface->text(QAccessible::Name) : QString());
    }
    return stops;
  };
  // From the grid: the footer left to right, then the header, then the grid again.
  QStringList order;
  for (const char* stop :
       {"footer Menu", "footer Home", "footer Dashboard", "footer Switches", "footer Temperatures",
        "footer Scenes & groups", "footer Weather", "footer Utility", "footer Energy",
        "footer Refresh", "header Switch server", "page Home"})
    order << QString::fromLatin1(stop);
  app.DevicePage("home")->Grid()->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(round(Qt::Key_Tab, order.size()), order);
  QStringList back = order;
  std::ranges::reverse(back);
  back.append(back.takeFirst());
  EXPECT_EQ(round(Qt::Key_Backtab, back.size()), back);

  // Pressing the current page's shortcut again leaves it checked, unreported.
  auto shortcuts = layout->GetFooter()->ShortcutButtons();
  ASSERT_EQ(shortcuts.size(), 8u);
  shortcuts[0]->setFocus(Qt::TabFocusReason);
  events_.clear();
  QObject* pressed = shortcuts[0];
  QTest::keyClick(shortcuts[0], Qt::Key_Space);
  EXPECT_FALSE(std::ranges::any_of(events_, [&](const Event& e) {
    return e.object == pressed && e.type == QAccessible::StateChanged && e.changed.checked;
  }));
  ASSERT_TRUE(WaitForDevices(app, "home"));
  shortcuts = layout->GetFooter()->ShortcutButtons();
  EXPECT_TRUE(shortcuts[0]->isChecked());

  // Chosen with Space in the footer, a page takes the focus onto its first card.
  shortcuts[2]->setFocus(Qt::TabFocusReason);
  QTest::keyClick(shortcuts[2], Qt::Key_Space);
  // The footer's old buttons go before the page's devices come (as on a slow server).
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(WaitForDevices(app, "switches"));
  auto* grid = app.DevicePage("switches")->Grid();
  EXPECT_EQ(QApplication::focusWidget(), grid);
  EXPECT_EQ(grid->currentIndex().row(), 0);
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(grid);
  ASSERT_NE(list->focusChild(), nullptr);
  EXPECT_EQ(
      list->focusChild()->text(QAccessible::Name),
      app.DevicePage("switches")->Model()->index(0, 0).data(Qt::AccessibleTextRole).toString());

  // The open menu, a named group, holds the focus, on the current page's entry, and gives it
  // back on close.
  QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(layout->GetSidebar());
  EXPECT_EQ(menu->role(), QAccessible::Grouping);
  EXPECT_EQ(menu->text(QAccessible::Name), QStringLiteral("Menu"));
  layout->toggleSidebar();
  const QStringList inMenu = round(Qt::Key_Tab, 7);
  EXPECT_TRUE(std::ranges::all_of(inMenu, [](const QString& s) { return s.startsWith(u"menu "); }))
      << inMenu.join(u", ").toStdString();
  EXPECT_EQ(inMenu.size(), 7);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(layout->IsSidebarVisible());
  EXPECT_EQ(QApplication::focusWidget(), grid);

  // A page's choices come before its grid, as they stand above it.
  app.showPage("dashboard");
  ASSERT_TRUE(WaitForDevices(app, "dashboard"));
  layout->GetHeader()->findChild<QToolButton*>(QStringLiteral("header.providers"))->setFocus();
  // (The demo's water alarm has a low battery: "Low battery (1)" is the first choice.)
  const QStringList dashboard = round(Qt::Key_Tab, 4);
  ASSERT_EQ(dashboard.size(), 4);
  EXPECT_EQ(dashboard[0], QStringLiteral("page Low battery (1)"));
  EXPECT_TRUE(dashboard[1].startsWith(u"page ") && dashboard[2].startsWith(u"page "))
      << dashboard.join(u", ").toStdString();
  EXPECT_EQ(dashboard[3], QStringLiteral("page Dashboard"));

  // Back to a page seen before: the focus lands on its grid again.
  shortcuts = layout->GetFooter()->ShortcutButtons();
  shortcuts[0]->setFocus(Qt::TabFocusReason);
  QTest::keyClick(shortcuts[0], Qt::Key_Space);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(WaitForDevices(app, "home"));
  test::SettleBackground();
  EXPECT_EQ(QApplication::focusWidget(), app.DevicePage("home")->Grid());
  test::SettleBackground();
}
