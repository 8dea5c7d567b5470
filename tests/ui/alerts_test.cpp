// Alerts that reach the desktop and the tray icon. The D-Bus sender is tested against a fake
// notification service that the test registers on a private session bus (a `dbus-daemon
// --session` of its own, skipped where none can start); the alert centre above it is tested
// through the Notifier interface, replaced by a recorder.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>

#include <memory>

#include "app/alert_center.h"
#include "app/application.h"
#include "app/tray.h"
#include "backend/mock/mock_provider.h"
#include "components/card_grid.h"
#include "components/device_list_model.h"
#include "i18n/registry.h"
#include "qt/config_store.h"
#include "qt/config_writer.h"
#include "qt/desktop_notifier.h"
#include "support/temp_storage.h"
#include "ui/pages/device_page.h"
#include "ui/pages/settings/settings_page.h"
#include "ui_support.h"
#include "util/manual_clock.h"

using namespace velmo;
using namespace std::chrono_literals;

// The fake org.freedesktop.Notifications: remembers every notice and answers with its id.
class FakeNotificationService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  // One Notify call as received; the replaces id is not kept.
  struct Call {
    QString app, icon, summary, body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
  };
  std::vector<Call> calls;

 public slots:
  Q_SCRIPTABLE uint Notify(const QString& app, uint /*replaces*/, const QString& icon,
                           const QString& summary, const QString& body, const QStringList& actions,
                           const QVariantMap& hints, int timeout) {
    calls.push_back({app, icon, summary, body, actions, hints, timeout});
    // Ids count up from 41 in call order: the first notice (sec3) gets 41 and the second (sec2)
    // gets 42, which the clicks below rely on.
    return static_cast<uint>(40 + calls.size());
  }
  // Only "actions" is advertised, not "body-markup", so the notifier must send bodies as plain
  // text.
  Q_SCRIPTABLE QStringList GetCapabilities() { return {QStringLiteral("actions")}; }
};

namespace {

core::Device Smoke(bool on) {
  core::Device d;
  d.ID = "sec3";
  d.Name = "Rilevatore Fumo";
  d.Type = std::string(core::types::kSensorSmoke);
  d.Status = on ? "on" : "off";
  return d;
}

// Click passes the id to the inherited activated, standing in for a user's click on a notice.
class RecordingNotifier final : public qt::Notifier {
 public:
  void Show(const qt::Notice& n) override { shown.push_back(n); }
  void Click(const std::string& id) { activated(id); }
  std::vector<qt::Notice> shown;
};

// A session bus of the test's own, ended with the test.
class PrivateBus {
 public:
  // --print-address makes the daemon write its bus address as the first line on stdout. If it
  // fails to start or print within the timeouts, address_ stays empty and Ok() reports false.
  PrivateBus() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--print-address")});
    daemon_.start();
    if (!daemon_.waitForStarted(3000)) return;
    if (!daemon_.waitForReadyRead(5000)) return;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  // Named connections are dropped before the daemon is killed, so none is left pointing at a dead
  // bus.
  ~PrivateBus() {
    for (const QString& name : names_)
      QDBusConnection::disconnectFromBus(name);
    daemon_.kill();
    daemon_.waitForFinished(3000);
  }
  bool Ok() const { return !address_.isEmpty(); }
  // Each connection gets its own name so the service side and the notifier side can coexist in one
  // process; the name is kept for the destructor.
  QDBusConnection Connect(const QString& name) {
    names_.push_back(name);
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  QProcess daemon_;
  QString address_;
  QStringList names_;
};

}  // namespace

TEST(DesktopAlerts, DBusNoticeReachesTheServiceAndAClickComesBack) {
  PrivateBus bus;
  if (!bus.Ok()) GTEST_SKIP() << "no dbus-daemon could start a private session bus";
  QDBusConnection serviceSide = bus.Connect(QStringLiteral("fake-notifications"));
  ASSERT_TRUE(serviceSide.isConnected());
  FakeNotificationService fake;
  // ExportScriptableSlots exposes only the Q_SCRIPTABLE slots, Notify and GetCapabilities.
  ASSERT_TRUE(serviceSide.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                         QDBusConnection::ExportScriptableSlots));
  ASSERT_TRUE(serviceSide.registerService(QStringLiteral("org.freedesktop.Notifications")));

  // The notifier uses a second connection, so its calls really cross the bus to the fake.
  qt::DBusNotifier notifier(bus.Connect(QStringLiteral("velmo-notifier")));
  std::vector<std::string> clicked;
  notifier.SetOnActivated([&](const std::string& id) { clicked.push_back(id); });
  notifier.Show(
      {QStringLiteral("Rilevatore Fumo"), QStringLiteral("Smoke detected at 10:00:00"), "sec3"});
  notifier.Show({QStringLiteral("Porta Garage"), QStringLiteral("<b>open</b>"), "sec2"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return fake.calls.size() == 2; }, 5000));
  const auto& call = fake.calls[0];
  EXPECT_EQ(call.app, QStringLiteral("Velmo"));
  EXPECT_EQ(call.summary, QStringLiteral("Rilevatore Fumo"));
  EXPECT_EQ(call.body, QStringLiteral("Smoke detected at 10:00:00"));
  ASSERT_GE(call.actions.size(), 2);
  EXPECT_EQ(call.actions[0], QStringLiteral("default"));
  // Urgency 2 is the notification spec's critical level.
  EXPECT_EQ(call.hints.value(QStringLiteral("urgency")).toInt(), 2);
  // Without "body-markup" the text goes as it is.
  EXPECT_EQ(fake.calls[1].body, QStringLiteral("<b>open</b>"));

  auto emitSignal = [&](const char* name, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                QStringLiteral("org.freedesktop.Notifications"),
                                                QString::fromLatin1(name));
    m.setArguments(args);
    ASSERT_TRUE(serviceSide.send(m));
  };
  // The notifier learns the ids the service gave from its answers.
  ASSERT_TRUE(QTest::qWaitFor([&] { return notifier.OnScreen() == 2; }, 5000));
  // Id 999 was never issued and is ignored; 42 is the second notice, sec2.
  emitSignal("ActionInvoked", {uint{999}, QStringLiteral("default")});  // not ours
  emitSignal("ActionInvoked", {uint{42}, QStringLiteral("default")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !clicked.empty(); }, 5000));
  EXPECT_EQ(clicked, std::vector<std::string>{"sec2"});
  // Once closed, the notice is gone: a late click on its id opens nothing.
  emitSignal("NotificationClosed", {uint{41}, uint{2}});
  emitSignal("ActionInvoked", {uint{41}, QStringLiteral("default")});
  emitSignal("ActionInvoked", {uint{42}, QStringLiteral("default")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return clicked.size() == 2; }, 5000));
  EXPECT_EQ(clicked, (std::vector<std::string>{"sec2", "sec2"}));
  EXPECT_EQ(notifier.OnScreen(), 1u);
}

TEST(DesktopAlerts, CentreShowsOneNoticePerChangeWithNameStateAndTime) {
  i18n::SetLanguage("en");
  RecordingNotifier notifier;
  core::ManualClock clock;
  app::AlertCenter centre(notifier, clock);
  auto list = [](std::vector<core::Device> all, bool resumed) {
    core::FeedChange c;
    c.all = std::make_shared<const std::vector<core::Device>>(std::move(all));
    c.whole = true;
    c.resumed = resumed;
    return c;
  };
  auto changed = [](std::vector<core::Device> devices) {
    core::FeedChange c;
    c.changed = std::move(devices);
    return c;
  };
  // The first list already in alarm: quiet.
  centre.OnFeedChange(list({Smoke(true)}, true));
  centre.OnFeedChange(changed({Smoke(false)}));
  core::Device on = Smoke(true);
  // The body shows LastUpdate, 30 s before the clock's now, as a time of day.
  on.LastUpdate = clock.Now().Add(-30s);
  centre.OnFeedChange(changed({on}));
  // A whole read repeating a state already seen must not notify again.
  centre.OnFeedChange(list({on}, false));  // the same state in the next whole read
  ASSERT_EQ(notifier.shown.size(), 1u);
  EXPECT_EQ(notifier.shown[0].title, QStringLiteral("Rilevatore Fumo"));
  EXPECT_EQ(notifier.shown[0].body, QStringLiteral("Smoke detected at 09:59:30"));
  EXPECT_EQ(notifier.shown[0].deviceID, "sec3");

  // Switched off in the settings, and the user's own command: nothing.
  config::AppConfig cfg;
  // With AlertSmoke off, the off-to-on change is muted; after the defaults return, NoteCommand
  // marks the next sec3 change as the user's own, so the count stays at one.
  cfg.AlertSmoke = false;
  centre.SetSettings(app::AlertSettingsOf(cfg));
  centre.OnFeedChange(changed({Smoke(false)}));
  centre.OnFeedChange(changed({Smoke(true)}));
  centre.SetSettings(app::AlertSettingsOf(config::AppConfig{}));
  centre.OnFeedChange(changed({Smoke(false)}));
  centre.NoteCommand("sec3");
  centre.OnFeedChange(changed({Smoke(true)}));
  EXPECT_EQ(notifier.shown.size(), 1u);

  // A change dated another day says the date too.
  centre.OnFeedChange(changed({Smoke(false)}));
  // With LastUpdate 24 h before the advanced clock, the change falls on another day and the body
  // carries the full date as well as the time.
  clock.Advance(1h);
  core::Device yesterday = Smoke(true);
  yesterday.LastUpdate = clock.Now().Add(-24h);
  centre.OnFeedChange(changed({yesterday}));
  ASSERT_EQ(notifier.shown.size(), 2u);
  EXPECT_EQ(notifier.shown[1].body, QStringLiteral("Smoke detected at 2025-11-02 11:00:00"));
}

TEST(DesktopAlerts, AClickedAlertOpensTheDashboardOnThatDevice) {
  test::TempStorage storage;
  app::Application app(storage);
  app.Show();
  app.Window()->showMinimized();
  // RevealDevice must switch to the dashboard and restore the minimized window at once; the grid
  // selection follows only after background loading, hence the wait.
  app.RevealDevice("sec3");
  EXPECT_EQ(app.CurrentPage(), "dashboard");
  EXPECT_FALSE(app.Window()->isMinimized());
  auto* page = app.DevicePage("dashboard");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        test::SettleBackground();
        const QModelIndex current = page->Grid()->currentIndex();
        return current.isValid() && page->Model()->DeviceAt(current.row()).ID == "sec3";
      },
      8000));
}

TEST(DesktopAlerts, TrayMenuListsTheQuickFavouritesAndTogglesOne) {
  i18n::SetLanguage("en");
  auto mock = std::make_shared<mock::MockProvider>();
  auto service = test::ServiceOver(mock);
  // Feeds are enabled and one read is made so the service holds a device list, which is what the
  // tray menu is built from.
  service->EnableFeeds(core::FeedOptions{}, [](const core::FeedChange&) {});
  ASSERT_TRUE(service->GetDevices(core::Context::WithTimeout(core::Context(), 5s)));

  bool visible = true, quit = false;
  app::Tray::Deps deps;
  deps.service = service;
  deps.windowVisible = [&] { return visible; };
  deps.hideWindow = [&] { visible = false; };
  deps.showWindow = [&] { visible = true; };
  deps.quit = [&] { quit = true; };
  app::Tray tray(deps);
  // The icon needs a tray (the offscreen platform has none); the menu is the same either way.
  tray.SetVisible(true);
  // The icon shows only where a tray is available, but the menu is built either way.
  EXPECT_EQ(tray.IsVisible(), app::Tray::Available());
  tray.RebuildMenu();

  QMenu* menu = tray.Menu();
  std::vector<std::string> names;
  for (QAction* a : menu->actions()) {
    // Device entries are told apart by the "tray.device." object-name prefix; their text is the
    // device name.
    if (a->objectName().startsWith(QStringLiteral("tray.device."))) {
      names.push_back(a->text().toStdString());
    }
  }
  // Locks and gates ask first in the window: they are not in the tray.
  EXPECT_EQ(names, (std::vector<std::string>{"Soggiorno", "Camera Letto", "Presa TV",
                                             "Tapparella Soggiorno"}));

  auto* lamp = menu->findChild<QAction*>(QStringLiteral("tray.device.l1"));
  ASSERT_NE(lamp, nullptr);
  EXPECT_TRUE(lamp->isChecked());
  lamp->trigger();
  // The server switches first and the held list learns it after: wait for the held list, which
  // is what the menu reads.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        test::SettleBackground();
        // A zero timeout is passed on each poll, and an empty result counts as not yet switched.
        auto list = service->Feed()->Devices(
            core::Context::WithTimeout(core::Context(), std::chrono::nanoseconds(0)));
        if (!list) return false;
        for (const auto& d : **list) {
          if (d.ID == "l1") return d.Status == "off";
        }
        return false;
      },
      5000));
  EXPECT_EQ(mock->GetDevice(core::Context(), "l1")->Status, "off");
  // The next menu shows the new state from the held list.
  tray.RebuildMenu();
  // The action is looked up again after the rebuild rather than reusing the old pointer.
  lamp = menu->findChild<QAction*>(QStringLiteral("tray.device.l1"));
  ASSERT_NE(lamp, nullptr);
  EXPECT_FALSE(lamp->isChecked());

  auto* showHide = menu->findChild<QAction*>(QStringLiteral("tray.showHide"));
  ASSERT_NE(showHide, nullptr);
  // The label reflects windowVisible; triggering it calls hideWindow.
  EXPECT_EQ(showHide->text(), QStringLiteral("Hide Velmo"));
  showHide->trigger();
  EXPECT_FALSE(visible);
  menu->findChild<QAction*>(QStringLiteral("tray.quit"))->trigger();
  EXPECT_TRUE(quit);
}

TEST(DesktopAlerts, ClosingTheWindowHidesItOnlyWhenItLivesInTheTray) {
  app::MainWindow window;
  bool keep = true;
  // While the predicate returns true, close() is refused and the window is hidden instead; once it
  // returns false the window really closes.
  window.SetHideOnClose([&] { return keep; });
  window.show();
  EXPECT_FALSE(window.close());
  EXPECT_FALSE(window.isVisible());
  window.show();
  keep = false;
  EXPECT_TRUE(window.close());
}

TEST(DesktopAlerts, SettingsSaveTheAlertAndTraySwitches) {
  i18n::SetLanguage("en");
  for (bool trayAvailable : {false, true}) {
    SCOPED_TRACE(trayAvailable ? "with a tray" : "without a tray");
    test::TempStorage storage;
    qt::ConfigStore store(storage, config::Load(storage));
    QWidget window;
    ui::SettingsPage page(store, &window);
    // Tray availability is injected so both branches can run on a platform with no tray.
    page.SetTrayAvailable([=] { return trayAvailable; });
    std::optional<config::AppConfig> told;
    // Set once a save changes the desktop options, with the config that was saved.
    page.SetOnDesktopChanged([&](const config::AppConfig& c) { told = c; });
    page.OnShow();
    QWidget* content = page.Content();
    auto box = [&](const char* name) {
      auto* b = content->findChild<QCheckBox*>(QString::fromLatin1(name));
      EXPECT_NE(b, nullptr) << name;
      return b;
    };
    QCheckBox* icon = box("general.tray_icon");
    QCheckBox* keep = box("general.keep_in_tray");
    auto* note = content->findChild<QLabel*>(QStringLiteral("general.tray_note"));
    ASSERT_TRUE(icon && keep && note);
    EXPECT_TRUE(box("general.alert_smoke")->isChecked());
    EXPECT_FALSE(icon->isChecked());
    // The icon switch is usable only with a tray, and the note under it shows only without one.
    EXPECT_EQ(icon->isEnabled(), trayAvailable);
    EXPECT_EQ(note->isHidden(), trayAvailable);
    EXPECT_FALSE(keep->isEnabled());  // nothing to keep running in until the icon is on
    if (!trayAvailable) {
      // For a look by eye: the new options as the General tab shows them.
      auto* tabs = qobject_cast<QTabWidget*>(content);
      if (!tabs) tabs = content->findChild<QTabWidget*>(QStringLiteral("settings"));
      ASSERT_NE(tabs, nullptr);
      tabs->setCurrentIndex(1);
      content->resize(720, 640);
      content->show();
      // Walks up from the icon switch to any enclosing scroll area and scrolls the note into view,
      // 200 px of vertical margin, before the screenshot.
      for (QWidget* w = icon; w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(note, 0, 200);
      }
      test::SaveScreenshot(content, QStringLiteral("settings-desktop-options.png"));
      content->hide();
    }

    box("general.alert_smoke")->setChecked(false);
    box("general.alert_doors")->setChecked(false);
    if (trayAvailable) {
      icon->setChecked(true);
      EXPECT_TRUE(keep->isEnabled());
      keep->setChecked(true);
    }
    // Saving writes on a background pool, so the wait drains it and the background work until the
    // change callback fires.
    content->findChild<QPushButton*>(QStringLiteral("general.save"))->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          qt::ConfigWriterPool().waitForDone();
          test::SettleBackground();
          return told.has_value();
        },
        5000));
    auto [loaded, err] = config::Load(storage);
    ASSERT_FALSE(err.has_value());
    EXPECT_EQ(loaded.AlertSmoke, std::optional{false});
    EXPECT_EQ(loaded.AlertDoorsWhileArmed, std::optional{false});
    // Options left untouched are not written out and stay unset.
    EXPECT_FALSE(loaded.AlertFlood.has_value());  // a default stays a default
    // Keep-in-tray and the icon end up on only when a tray was available and both were checked.
    EXPECT_EQ(loaded.IsKeepRunningInTray(), trayAvailable);
    EXPECT_EQ(told->IsTrayIconEnabled(), trayAvailable);
  }
}

#include "alerts_test.moc"
