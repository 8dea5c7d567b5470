// Velmo end to end on the offscreen platform: start-up, backend wiring, navigation, the header's
// provider switch between two loopback Domoticz servers, and errors reaching the footer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "app/application.h"
#include "components/alarm_dialog.h"
#include "components/card_grid.h"
#include "components/control_panel.h"
#include "components/device_card.h"
#include "components/device_list_model.h"
#include "components/graph_chart.h"
#include "components/history_dialog.h"
#include "config/app_config.h"
#include "i18n/registry.h"
#include "look/theme.h"
#include "models/device_control.h"
#include "models/graph.h"
#include "net/certificate.h"
#include "qt/config_writer.h"
#include "qt/device_store.h"
#include "qt/language.h"
#include "snapshot/snapshot_file.h"
#include "support/bytes.h"
#include "support/fake_domoticz.h"
#include "support/log_capture.h"
#include "support/loopback_backend.h"
#include "support/temp_storage.h"
#include "support/test_certificate.h"
#include "ui/chrome/connection_banner.h"
#include "ui/pages/device_controls.h"
#include "ui/pages/device_page.h"
#include "ui/pages/settings/settings_page.h"
#include "ui_support.h"

using namespace velmo;
using test::ReadFile;
using test::SettleBackground;

namespace {

size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

config::BackendEntry Entry(std::string id, std::string name, int port, bool active = false) {
  config::BackendEntry e = test::LoopbackBackend(std::move(id), std::move(name), port);
  e.IsActive = active;
  return e;
}

// A loopback Domoticz that serves the recorded favourites and device list.
void ServeDevices(test::FakeDomoticz& server) {
  server.OnFile("type=command&param=getversion", "getversion.json");
  server.OnFile(
      "type=command&param=getdevices&filter=all&used=true&order=[Order]&plan=0&favorite=1",
      "getdevices-favorite.json");
  server.OnFile("type=command&param=getdevices&filter=all&used=true&order=[Order]&plan=0",
                "getdevices-all.json");
}

// A configuration with one active server, read every second.
bool OneBackendPolledEverySecond(test::TempStorage& storage, int port) {
  config::AppConfig cfg;
  cfg.Backends = {Entry("dz1", "Casa", port, true)};
  cfg.RefreshIntervalSec = 1;
  return cfg.Save(storage).has_value();
}

std::vector<std::string> HeaderEntries(const app::Application& app) {
  std::vector<std::string> out;
  for (const auto& e : app.Layout()->GetHeader()->Providers()) {
    out.push_back(e.Name + (e.IsActive ? "*" : ""));
  }
  return out;
}

bool WaitForDevices(const app::Application& app, const std::string& page) {
  return QTest::qWaitFor(
      [&] {
        SettleBackground();
        return app.DevicePage(page)->ShowsGrid();
      },
      8000);
}

// Start-up changes process-wide settings (card size, language); every test starts from the same.
class Application : public ::testing::Test {
 protected:
  void TearDown() override {
    components::SetCardSize(components::kCardSizeNormal);
    qt::ApplyLanguage("en");
  }
};

}  // namespace

TEST_F(Application, FirstStartShowsTheDemoHome) {
  test::TempStorage storage;
  test::LogCapture console;
  app::Application app(storage);
  app.Show();
  ASSERT_TRUE(WaitForDevices(app, "home"));

  EXPECT_EQ(app.Window()->windowTitle(), QStringLiteral("Velmo - MultiPlatform Domoticz App"));
  EXPECT_EQ(app.Window()->size(), QSize(1000, 700));
  EXPECT_EQ(app.CurrentPage(), "home");
  EXPECT_EQ(app.DevicePage("home")->Model()->rowCount(), 6);
  EXPECT_EQ(app.Layout()->GetHeader()->TitleText(), QStringLiteral("Velmo 0.2 beta - Home"));
  EXPECT_EQ(app.Layout()->GetHeader()->ProviderText(), QStringLiteral("Demo"));
  EXPECT_EQ(HeaderEntries(app), (std::vector<std::string>{"Demo*", "Add a server…"}));
  // The demo pushes its changes: the header says so.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return app.Layout()->GetHeader()->ConnectionLabel()->text() == QStringLiteral("\u25CF Live");
  }));
  test::SaveScreenshot(app.Window(), QStringLiteral("app-home.png"));

  // The first start writes the card size chosen for a desktop.
  ASSERT_TRUE(qt::FlushConfigWrites());
  const std::string file = ReadFile(storage.Path("config.json"));
  EXPECT_NE(file.find("\"card_size\": \"large\""), std::string::npos) << file;
  EXPECT_EQ(components::CardSize(), components::kCardSizeLarge);

  // Settings shows what is in use, and Save without a change leaves the file as it is.
  app.showPage("settings");
  auto* page = app.PageByID("settings")->Content();
  auto* large = page->findChild<QRadioButton*>(QStringLiteral("general.cardsize.large"));
  ASSERT_NE(large, nullptr);
  EXPECT_TRUE(large->isChecked());
  page->findChild<QPushButton*>(QStringLiteral("general.save"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return !page->findChild<QLabel*>(QStringLiteral("general.status"))->text().isEmpty();
  }));
  ASSERT_TRUE(qt::FlushConfigWrites());
  EXPECT_EQ(ReadFile(storage.Path("config.json")), file);
  EXPECT_EQ(components::CardSize(), components::kCardSizeLarge);

  const auto lines = console.Lines();
  const size_t backend =
      IndexOf(lines, "Backend: Mock Provider attivo (nessun backend configurato)");
  const size_t open = IndexOf(lines, "Tentativo di aprire pagina: home");
  const size_t found = IndexOf(lines, "Pagina trovata: home");
  ASSERT_LT(backend, lines.size());
  EXPECT_LT(backend, open);
  EXPECT_EQ(found, open + 1);
}

TEST_F(Application, NavigationAndTheBackKey) {
  test::TempStorage storage;
  app::Application app(storage);
  app.Show();
  ui::AppLayout* layout = app.Layout();
  // Where am I: the shown page's footer shortcut and menu entry are checked, no other.
  auto marked = [&] {
    std::vector<std::string> out;
    for (QAbstractButton* b : layout->GetFooter()->ShortcutButtons()) {
      if (b->isChecked()) out.push_back(b->objectName().toStdString());
    }
    for (auto* b : layout->GetSidebar()->findChildren<QPushButton*>()) {
      if (b->isChecked()) out.push_back(b->objectName().toStdString());
    }
    return out;
  };
  using Marks = std::vector<std::string>;
  EXPECT_EQ(marked(), (Marks{"footer.shortcut.home", "sidebar.item.home"}));

  // Sidebar: entries stacked from the bottom, home nearest the footer. While it is open the
  // page under it leaves the Tab chain and the keyboard is on the current page's entry.
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.Window()));
  ASSERT_TRUE(WaitForDevices(app, "home"));
  app.DevicePage("home")->Grid()->setFocus();
  QTest::keyClick(app.DevicePage("home")->Grid(), Qt::Key_Right);
  test::SaveScreenshot(app.Window(), QStringLiteral("app-keyboard-focus.png"));
  layout->toggleSidebar();
  test::SaveScreenshot(app.Window(), QStringLiteral("app-menu.png"));
  EXPECT_FALSE(app.DevicePage("home")->Content()->isEnabled());
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("sidebar.item.home"));
  for (int i = 0; i < 12; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_FALSE(app.DevicePage("home")->Content()->isAncestorOf(QApplication::focusWidget()));
  }
  layout->toggleSidebar();
  EXPECT_TRUE(app.DevicePage("home")->Content()->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), app.DevicePage("home")->Grid());
  layout->toggleSidebar();
  auto* switches =
      layout->GetSidebar()->findChild<QPushButton*>(QStringLiteral("sidebar.item.switch"));
  ASSERT_NE(switches, nullptr);
  QTest::mouseClick(switches, Qt::LeftButton);
  EXPECT_EQ(app.CurrentPage(), "switches");
  EXPECT_FALSE(layout->IsSidebarVisible());
  EXPECT_EQ(layout->GetHeader()->TitleText(), QStringLiteral("Velmo 0.2 beta - Switches"));
  EXPECT_EQ(marked(), (Marks{"footer.shortcut.switches", "sidebar.item.switch"}));

  // Footer shortcuts on a device page: the demo has devices for every page, in the menu's order.
  auto shortcuts = layout->GetFooter()->ShortcutButtons();
  ASSERT_EQ(shortcuts.size(), 8u);
  QTest::mouseClick(shortcuts[3], Qt::LeftButton);
  EXPECT_EQ(app.CurrentPage(), "temperatures");
  EXPECT_EQ(marked(), (Marks{"footer.shortcut.temperatures", "sidebar.item.temp"}));

  // A general page: one shortcut home, no refresh.
  app.showPage("about");
  EXPECT_EQ(layout->GetFooter()->ShortcutButtons().size(), 1u);
  EXPECT_FALSE(layout->GetFooter()->RefreshWrap()->isVisible());
  EXPECT_EQ(marked(), (Marks{"sidebar.item.about"}));

  // Unknown pages change nothing.
  test::LogCapture console;
  app.showPage("users");
  EXPECT_EQ(app.CurrentPage(), "about");
  EXPECT_EQ(console.Lines().back(), "ERRORE: Pagina non trovata: users");

  // Back: closes an open sidebar and nothing else; then leads home; at home nothing happens.
  layout->toggleSidebar();
  QTest::keyClick(app.Window(), Qt::Key_Escape);
  EXPECT_FALSE(layout->IsSidebarVisible());
  EXPECT_EQ(app.CurrentPage(), "about");
  QTest::keyClick(app.Window(), Qt::Key_Back);
  EXPECT_EQ(app.CurrentPage(), "home");
  EXPECT_EQ(marked(), (Marks{"footer.shortcut.home", "sidebar.item.home"}));
  QTest::keyClick(app.Window(), Qt::Key_Escape);
  EXPECT_EQ(app.CurrentPage(), "home");

  SettleBackground();
}

TEST_F(Application, TapChangesTheCardAtOnceAndTakesTheReadBack) {
  test::TempStorage storage;
  app::Application app(storage);
  app.Show();
  app.showPage("switches");
  ASSERT_TRUE(WaitForDevices(app, "switches"));
  auto* page = app.DevicePage("switches");
  const int row = page->Model()->RowOfID("l4");  // "Luce Bagno", off
  ASSERT_GE(row, 0);
  ASSERT_TRUE(page->Grid()->Activate(page->Model()->index(row, 0), components::CardZone::Body));
  EXPECT_EQ(page->Model()->DeviceAt(row).Status, "on");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app.Store()->Pending(); }, 5000));
  const auto& d = page->Model()->DeviceAt(page->Model()->RowOfID("l4"));
  EXPECT_EQ(d.Status, "on");
  // The read-back carries the demo provider's own time of the change.
  EXPECT_LT(std::chrono::abs(d.LastUpdate.Since(core::Instant::Now())), std::chrono::seconds(5));
}

TEST_F(Application, WiresConfiguredServersAndSwitchesBetweenThem) {
  test::FakeDomoticz a, b;
  ServeDevices(a);
  ServeDevices(b);
  test::TempStorage storage;
  config::AppConfig cfg;
  cfg.Backends = {Entry("dz1", "Casa", a.Port()), Entry("dz2", "Ufficio", b.Port())};
  cfg.CardSize = "normal";
  ASSERT_TRUE(cfg.Save(storage));

  test::LogCapture console;
  app::Application app(storage);
  app.Show();
  ASSERT_TRUE(WaitForDevices(app, "home"));
  EXPECT_EQ(components::CardSize(), components::kCardSizeNormal);
  EXPECT_EQ(app.GetService()->GetBackendManager()->ActiveProviderID(), "dz1");
  ASSERT_TRUE(QTest::qWaitFor([&] {
    QCoreApplication::processEvents();
    return HeaderEntries(app) == std::vector<std::string>{"Casa*", "Ufficio", "Add a server…"};
  }));
  EXPECT_EQ(app.Layout()->GetHeader()->ProviderText(), QStringLiteral("Casa"));
  EXPECT_TRUE(b.Requests().empty());  // only the active provider connects at start

  const auto lines = console.Lines();
  const size_t real = IndexOf(lines, "Backend reali configurati: il mock NON sarà utilizzato");
  const size_t pre = IndexOf(lines, "Provider attivo (pre-connect): dz1");
  ASSERT_LT(real, lines.size());
  EXPECT_LT(real, pre);
  EXPECT_LT(IndexOf(lines, "Connessione a Domoticz: dz1"), lines.size());

  // The header's list switches to the second server.
  QTest::mouseClick(app.Layout()->GetHeader()->MenuButton(), Qt::LeftButton);
  QFrame* popup = app.Layout()->GetHeader()->Popup();
  ASSERT_NE(popup, nullptr);
  auto items = popup->findChildren<ui::ProviderItem*>();
  ASSERT_EQ(items.size(), 3);  // the two servers, then "Add a server…"
  QTest::mouseClick(items[1], Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    QCoreApplication::processEvents();
    return HeaderEntries(app) == std::vector<std::string>{"Casa", "Ufficio*", "Add a server…"};
  }));
  EXPECT_EQ(app.GetService()->GetBackendManager()->ActiveProviderID(), "dz2");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        SettleBackground();
        return !b.Requests().empty() && app.DevicePage("home")->ShowsGrid();
      },
      8000));
  // The choice is remembered in the file.
  ASSERT_TRUE(qt::FlushConfigWrites());
  auto reloaded = config::Load(storage).config;
  ASSERT_EQ(reloaded.Backends.size(), 2u);
  EXPECT_FALSE(reloaded.Backends[0].IsActive);
  EXPECT_TRUE(reloaded.Backends[1].IsActive);
}

TEST_F(Application, RefreshErrorsReachTheFooter) {
  test::FakeDomoticz server;
  server.Otherwise({500, "boom"});
  test::TempStorage storage;
  config::AppConfig cfg;
  cfg.Backends = {Entry("dz1", "Casa", server.Port(), true)};
  ASSERT_TRUE(cfg.Save(storage));

  app::Application app(storage);
  app.Show();
  auto* home = app.DevicePage("home");
  ui::ConnectionBanner* banner = app.Layout()->GetConnectionBanner();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        SettleBackground();
        return banner->isVisible() && !home->ShowsGrid();
      },
      8000));
  // The error is on the band, once: the empty page only points to it.
  EXPECT_TRUE(banner->Text()->text().contains(QStringLiteral("HTTP error 500 from Domoticz")))
      << banner->Text()->text().toStdString();
  EXPECT_FALSE(home->StatusLabel()->text().contains(QStringLiteral("500")));
  EXPECT_EQ(app.Layout()->GetHeader()->ConnectionLabel()->text(), QStringLiteral("Offline"));
  ui::Footer* footer = app.Layout()->GetFooter();
  ASSERT_TRUE(QTest::qWaitFor([&] { return footer->ErrorWrap()->isVisible(); }));
  QTest::mouseClick(footer->ErrorButton(), Qt::LeftButton);
  ASSERT_NE(footer->ErrorDialog(), nullptr);
  auto messages =
      footer->ErrorDialog()->findChildren<QLabel*>(QStringLiteral("footer.errorMessage"));
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_EQ(messages[0]->text(), QStringLiteral("HTTP error 500 from Domoticz"));
  footer->ErrorDialog()->close();
}

// Every text a person reads in a widget tree: labels, buttons, titles, tooltips.
QStringList ShownTexts(QWidget* root) {
  QStringList out{root->windowTitle(), root->toolTip()};
  for (auto* w : root->findChildren<QWidget*>()) {
    out << w->toolTip() << w->accessibleName();
    if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) out << e->placeholderText();
    if (auto* c = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    }
    if (auto* t = qobject_cast<QTabWidget*>(w)) {
      for (int i = 0; i < t->count(); ++i)
        out << t->tabText(i);
    }
  }
  return out;
}

// Words that belong to one language only, as whole words (case counts: "On" is no "on").
QRegularExpression WordsOf(const char* language) {
  if (std::string_view(language) == "it") {
    return QRegularExpression(QStringLiteral(
        "\\b(Accesa|Spenta|Acceso|Spento|Aperta|Chiusa|Armato|Disarmato|Attiva|Attivo|Inattiva|"
        "Rilevato|Assenza|Premuto|oggi|Errore|fallita|Chiudi|Annulla|Errori|Salva|Giorno|"
        "Settimana|Mese|Anno|Temperatura|Impostazioni|Aggiungi|Nessun|Caricamento|"
        "gen|mag|giu|lug|ott|dic|ALLAGAM|FUMO)\\b"));
  }
  return QRegularExpression(QStringLiteral(
      "\\b(On|Off|Open|Closed|Armed|Disarmed|Active|Inactive|Detected|Pressed|today|Error|"
      "failed|Close|Cancel|Errors|Save|Day|Week|Month|Year|Humidity|Settings|"
      "Servers|Add|Loading|Search|Live|Polling|Offline|Jan|Feb|May|Jun|Jul|Aug|Oct|Dec|"
      "Mock|Backend|Restart|Theme|Language|Light|Dark|Name|Port)\\b"));
}

// A text without the data it carries (device and room names, which are the user's words).
QString WithoutData(QString text, const std::vector<core::Device>& devices) {
  for (const auto& d : devices) {
    text.remove(QString::fromStdString(d.Name));
    if (!d.Room.empty()) text.remove(QString::fromStdString(d.Room));
    // A selector's level names are the server's ("Off", "Eco").
    for (const std::string& level : core::SelectorLevels(d)) {
      text.remove(QRegularExpression(QStringLiteral("\\b") +
                                     QRegularExpression::escape(QString::fromStdString(level)) +
                                     QStringLiteral("\\b")));
    }
  }
  return text;
}

// Every page, panel, dialog and chart, in both languages: no word of the other one.
TEST_F(Application, EachLanguageReadsNoWordOfTheOther) {
  for (const char* language : {"en", "it"}) {
    SCOPED_TRACE(language);
    const char* other = std::string_view(language) == "en" ? "it" : "en";
    test::TempStorage storage;
    config::AppConfig cfg;
    cfg.Language = language;
    ASSERT_TRUE(cfg.Save(storage));
    app::Application app(storage);
    app.Show();
    QStringList shown;
    auto add = [&](const QString& where, const QStringList& texts) {
      for (const QString& t : texts)
        shown << where + QStringLiteral(": ") + t;
    };
    for (const char* id : {"home", "dashboard", "switches", "temperatures", "settings", "about"}) {
      app.showPage(id);
      if (auto* page = app.DevicePage(id)) {
        ASSERT_TRUE(WaitForDevices(app, id)) << id;
        auto* model = page->Model();
        for (int row = 0; row < model->rowCount(); ++row) {
          const QModelIndex i = model->index(row, 0);
          add(QString::fromLatin1(id),
              {i.data(components::DeviceListModel::StateTextRole).toString(),
               i.data(Qt::AccessibleTextRole).toString()});
        }
      }
      add(QString::fromLatin1(id), ShownTexts(app.Window()));
    }
    // The settings' dialogs: a new server's form.
    auto* settings = dynamic_cast<ui::SettingsPage*>(app.PageByID("settings"));
    ASSERT_NE(settings, nullptr);
    if (QDialog* form = settings->Servers()->OpenForm(nullptr)) {
      add(QStringLiteral("form"), ShownTexts(form));
      form->close();
    }
    // Every device's panel, its history with each range of its chart, the security panel.
    auto* dashboard = app.DevicePage("dashboard");
    std::vector<core::Device> devices;
    for (int row = 0; row < dashboard->Model()->rowCount(); ++row)
      devices.push_back(dashboard->Model()->DeviceAt(row));
    for (const core::Device& d : devices) {
      const QString where = QString::fromStdString(d.ID);
      app.Controls()->OpenPanel(d.ID);
      if (auto* panel = app.Controls()->Panel()) {
        add(where + QStringLiteral(" panel"), ShownTexts(panel));
        panel->close();
      }
      if (d.Type == "alarm_panel") {
        auto dialog = components::ShowAlarmDialog(app.Window(), app.GetService(), d);
        SettleBackground();
        add(where + QStringLiteral(" alarm"), ShownTexts(dialog));
        dialog->close();
        continue;
      }
      if (!core::HasGraph(d) && d.Type != "light") continue;
      auto dialog = components::ShowHistoryDialog(app.Window(), app.GetService(), d);
      ASSERT_TRUE(dialog);
      QTest::qWait(200);
      SettleBackground();
      add(where + QStringLiteral(" history"), ShownTexts(dialog));
      if (auto* chart = dialog->chart()) {
        for (core::GraphRange range : core::GraphRangesFor(d)) {
          dialog->LoadGraph(range);
          ASSERT_TRUE(QTest::qWaitFor(
              [&] {
                SettleBackground();
                return chart->message().isEmpty() && !chart->graph().Empty();
              },
              5000));
          chart->setCrosshairAtX(chart->width() / 2.0);
          add(where + QStringLiteral(" chart"), chart->axisTexts());
          add(where + QStringLiteral(" chart"), {chart->crosshairText()});
          add(where + QStringLiteral(" chart"), ShownTexts(dialog));
        }
      }
      dialog->close();
    }
    // Qt's own dialogs speak the language too (its buttons, the colour picker).
    {
      QColorDialog picker(app.Window());
      add(QStringLiteral("colour picker"), ShownTexts(&picker));
      QMessageBox box(QMessageBox::Question, QStringLiteral("?"), QStringLiteral("?"),
                      QMessageBox::Ok | QMessageBox::Cancel, app.Window());
      add(QStringLiteral("message box"), ShownTexts(&box));
      if (std::string_view(language) == "it") {
        EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Annulla"));
      }
    }
    const QRegularExpression foreign = WordsOf(other);
    for (const QString& line : shown) {
      const QString text = WithoutData(line.section(QStringLiteral(": "), 1), devices);
      if (text.isEmpty()) continue;
      const auto match = foreign.match(text);
      EXPECT_FALSE(match.hasMatch())
          << "\"" << match.captured().toStdString() << "\" in " << line.toStdString();
    }
  }
}

TEST_F(Application, ARefusedPasswordReadsInEnglishWhereverItIsShown) {
  test::FakeDomoticz server;
  ServeDevices(server);
  server.RequireSession("admin", "right-pw");
  test::TempStorage storage;
  config::AppConfig cfg;
  cfg.Backends = {Entry("dz1", "Casa", server.Port(), true)};
  cfg.Backends[0].Username = "admin";
  cfg.Backends[0].Password = "wrong-pw";
  ASSERT_TRUE(cfg.Save(storage));

  app::Application app(storage);
  app.Show();
  ui::ConnectionBanner* banner = app.Layout()->GetConnectionBanner();
  ui::Footer* footer = app.Layout()->GetFooter();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        SettleBackground();
        return banner->isVisible() && footer->ErrorWrap()->isVisible();
      },
      8000));
  QTest::mouseClick(footer->ErrorButton(), Qt::LeftButton);
  ASSERT_NE(footer->ErrorDialog(), nullptr);
  test::SaveScreenshot(app.Window(), QStringLiteral("app-login-refused.png"));
  test::SaveScreenshot(footer->ErrorDialog(), QStringLiteral("dialog-errors-login-refused.png"));

  // Every text a person reads: the page, the band, the error list and its buttons.
  QStringList shown{app.DevicePage("home")->StatusLabel()->text(), banner->Text()->text(),
                    footer->ErrorDialog()->windowTitle()};
  for (auto* w : footer->ErrorDialog()->findChildren<QWidget*>()) {
    if (auto* l = qobject_cast<QLabel*>(w)) shown << l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) shown << b->text();
  }
  const QString all = shown.join(u'\n');
  EXPECT_TRUE(all.contains(QStringLiteral("refused the user name or password")))
      << all.toStdString();
  for (const char* italian : {"errore", "fallit", "credenziali", "Errori", "Chiudi", "Accesa",
                              "Spenta", "Chiusa", "Aperta"}) {
    EXPECT_FALSE(all.contains(QLatin1String(italian), Qt::CaseInsensitive))
        << italian << " in " << all.toStdString();
  }
  footer->ErrorDialog()->close();
}

TEST_F(Application, AnOutageIsOneEntryAndTheCardsComeBackByThemselves) {
  test::FakeDomoticz server;
  server.Otherwise({500, "boom"});
  test::TempStorage storage;
  ASSERT_TRUE(OneBackendPolledEverySecond(storage, server.Port()));

  app::Application app(storage);
  app.Show();
  auto* home = app.DevicePage("home");
  ui::ConnectionBanner* banner = app.Layout()->GetConnectionBanner();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        SettleBackground();
        return !home->ShowsGrid() && banner->isVisible();
      },
      8000));
  EXPECT_TRUE(banner->Text()->text().startsWith(QStringLiteral("Offline since ")));
  test::SaveScreenshot(app.Window(), QStringLiteral("app-offline.png"));
  QTest::qWait(2500);  // more ticks fail the same way
  SettleBackground();
  ASSERT_EQ(app.ErrorLog().Entries().size(), 1u);
  EXPECT_EQ(app.ErrorLog().Entries()[0].Message, "errore HTTP 500 da Domoticz");
  EXPECT_EQ(app.Layout()->GetHeader()->ConnectionLabel()->text(), QStringLiteral("Offline"));
  // The error list after the outage, in both themes, for the README.
  ui::Footer* footer = app.Layout()->GetFooter();
  for (const char* theme : {"light", "dark"}) {
    look::ApplyTheme(theme);
    QTest::mouseClick(footer->ErrorButton(), Qt::LeftButton);
    ASSERT_NE(footer->ErrorDialog(), nullptr);
    QTest::qWait(50);
    test::SaveScreenshot(footer->ErrorDialog(),
                         QStringLiteral("errors-after-outage-%1.png").arg(QLatin1String(theme)));
    footer->ErrorDialog()->close();
  }
  look::ApplyTheme("light");

  // The server is back: the cards come without a click, the band goes.
  ServeDevices(server);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        SettleBackground();
        return home->ShowsGrid() && !banner->isVisible();
      },
      8000));
  EXPECT_EQ(app.ErrorLog().Entries().size(), 1u);
}

TEST_F(Application, TheLastKnownStateShowsAtOnceAndStaysThroughAnOutage) {
  test::TempStorage storage;
  int port = 0;
  size_t devices = 0;
  {
    test::FakeDomoticz server;
    ServeDevices(server);
    port = server.Port();
    ASSERT_TRUE(OneBackendPolledEverySecond(storage, port));
    app::Application app(storage);
    app.Show();
    ASSERT_TRUE(WaitForDevices(app, "dashboard"));
    devices = static_cast<size_t>(app.Store()->size());
    SettleBackground();
  }  // quitting writes what is pending
  // The file names the server as it reported itself when connected.
  auto kept = snapshot::ReadSnapshot(storage.StorageDir(), "dz1", {"127.0.0.1", port, ""});
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(kept->Server.Version, "2025.1 (build 16785)");

  // The next start meets a server that fails: the remembered cards are there before any answer,
  // faded, and stay under the band.
  test::FakeDomoticz down(test::FakeDomoticz::Scheme::HTTP, port);
  down.Otherwise({500, "boom"});
  app::Application app(storage);
  app.Show();
  QCoreApplication::processEvents();
  ASSERT_TRUE(app.Store()->asOf().has_value());
  EXPECT_EQ(static_cast<size_t>(app.Store()->size()), devices);
  EXPECT_TRUE(app.Store()->stale());
  ui::ConnectionBanner* banner = app.Layout()->GetConnectionBanner();
  // Said alone while the server has not answered, under the offline line once it failed.
  EXPECT_TRUE(banner->Text()->text().contains(QStringLiteral("Last known state, as of ")))
      << banner->Text()->text().toStdString();
  auto* dashboard = app.DevicePage("dashboard");
  app.showPage("dashboard");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        SettleBackground();
        return banner->Text()->text().startsWith(QStringLiteral("Offline since "));
      },
      8000));
  EXPECT_TRUE(dashboard->ShowsGrid());
  EXPECT_EQ(static_cast<size_t>(app.Store()->size()), devices);
  EXPECT_TRUE(banner->Text()->text().contains(QStringLiteral("Last known state, as of ")));
  test::SaveScreenshot(app.Window(), QStringLiteral("app-start-remembered.png"));
}

TEST_F(Application, AnUntrustedCertificateIsShownFromTheBannerAndPinnedWhenAccepted) {
  const test::OwnedCertificate cert;
  test::FakeDomoticz server(test::FakeDomoticz::Scheme::HTTPS, 0, &cert);
  ServeDevices(server);
  test::TempStorage storage;
  config::AppConfig cfg;
  cfg.Backends = {Entry("dz1", "Casa", server.Port(), true)};
  cfg.Backends[0].SSL = true;
  cfg.RefreshIntervalSec = 1;
  ASSERT_TRUE(cfg.Save(storage));

  app::Application app(storage);
  app.Show();
  ui::ConnectionBanner* banner = app.Layout()->GetConnectionBanner();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        SettleBackground();
        return banner->isVisible() && banner->TrustButton()->isVisible();
      },
      8000));
  QTest::mouseClick(banner->TrustButton(), Qt::LeftButton);
  QMessageBox* ask = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        SettleBackground();
        ask = app.Window()->findChild<QMessageBox*>(QStringLiteral("settings.trust"));
        return ask != nullptr;
      },
      8000));
  auto met = net::FetchCertificate(core::Context::Background(), test::FakeDomoticz::kHost,
                                   server.Port(), std::chrono::seconds(5));
  ASSERT_TRUE(met);
  EXPECT_NE(ask->text().toStdString().find(met->publicKeyPin), std::string::npos);
  ask->findChild<QPushButton*>(QStringLiteral("trust.accept"))->click();

  // Pinned, wired again, and the cards come without another click.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        SettleBackground();
        return app.DevicePage("home")->ShowsGrid() && !banner->isVisible();
      },
      10000));
  ASSERT_TRUE(qt::FlushConfigWrites());
  EXPECT_EQ(config::Load(storage).config.Backends.at(0).PinnedPublicKey, met->publicKeyPin);
}

TEST_F(Application, ReloadBackendStartsTheDemoSetAfresh) {
  test::TempStorage storage;
  app::Application app(storage);
  app.Show();
  ASSERT_TRUE(WaitForDevices(app, "home"));
  auto service = app.GetService();
  ASSERT_TRUE(service->SetFavorite(core::Context(), "l1", false));
  qt::RunInBackground([&app, cfg = app.Config().Current()] { app.ReloadBackend(cfg); });
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        SettleBackground();
        auto d = service->GetDeviceByID(core::Context(), "l1");
        return d && d->Favorite && app.DevicePage("home")->Model()->rowCount() == 6;
      },
      8000));
}

TEST_F(Application, AfterAReloadOneFeedReadsForEveryPage) {
  test::FakeDomoticz server;
  ServeDevices(server);
  test::TempStorage storage;
  ASSERT_TRUE(OneBackendPolledEverySecond(storage, server.Port()));

  app::Application app(storage);
  app.Show();
  ASSERT_TRUE(WaitForDevices(app, "home"));
  // Every device page has been on screen once; the dashboard stays.
  for (const char* page : {"switches", "temperatures", "dashboard"}) {
    app.showPage(page);
    ASSERT_TRUE(WaitForDevices(app, page)) << page;
  }
  qt::RunInBackground([&app, cfg = app.Config().Current()] { app.ReloadBackend(cfg); });
  SettleBackground();  // the reload, then the pages' reset it posts
  SettleBackground();
  ASSERT_TRUE(WaitForDevices(app, "dashboard"));

  // A device list a second: the one feed's, not one for every page that was ever shown.
  server.ClearRequests();
  QTest::qWait(3500);
  int lists = 0;
  for (const auto& r : server.Requests())
    lists += r.params.count("param") && r.params.at("param") == "getdevices";
  EXPECT_GE(lists, 2);
  EXPECT_LE(lists, 5);
}

TEST_F(Application, TheWindowWorksOnTheConfigurationReadAtStart) {
  test::FakeDomoticz a, b;
  ServeDevices(a);
  ServeDevices(b);
  test::TempStorage storage;
  config::AppConfig cfg;
  cfg.Backends = {Entry("dz1", "Casa", a.Port(), true), Entry("dz2", "Ufficio", b.Port())};
  cfg.Backends[0].Username = "admin";
  cfg.Backends[0].Password = "pw-one";
  cfg.CardSize = "normal";
  ASSERT_TRUE(cfg.Save(storage));

  app::Application app(storage);
  app.Show();
  ASSERT_TRUE(WaitForDevices(app, "home"));
  // From here on the files are unreadable: nothing the window does may need them.
  { std::ofstream(storage.Path("config.json")) << "{ damaged"; }
  std::filesystem::remove(storage.Path("sec_backend_dz1_password.dat"));

  app.switchProvider("dz2");
  ASSERT_TRUE(QTest::qWaitFor([&] {
    SettleBackground();
    return HeaderEntries(app) == std::vector<std::string>{"Casa", "Ufficio*", "Add a server…"};
  }));
  ASSERT_TRUE(qt::FlushConfigWrites());  // the switch is saved before the settings are opened
  SettleBackground();
  app.showPage("settings");
  auto* settings = dynamic_cast<ui::SettingsPage*>(app.PageByID("settings"));
  ASSERT_NE(settings, nullptr);
  ASSERT_EQ(settings->Servers()->Config().Backends.size(), 2u);

  // Editing a backend with the password field left empty keeps the password held in memory.
  const config::BackendEntry dz1 = settings->Servers()->Config().Backends[0];
  QDialog* form = settings->Servers()->OpenForm(&dz1);
  ASSERT_NE(form, nullptr);
  form->findChild<QLineEdit*>(QStringLiteral("form.name"))->setText(QStringLiteral("Casa 2"));
  QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("form.save")), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    SettleBackground();
    return HeaderEntries(app) == std::vector<std::string>{"Casa 2", "Ufficio*", "Add a server…"};
  }));
  ASSERT_TRUE(qt::FlushConfigWrites());
  const config::LoadResult saved = config::Load(storage);
  ASSERT_FALSE(saved.error);
  ASSERT_EQ(saved.config.Backends.size(), 2u);
  EXPECT_EQ(saved.config.Backends[0].Name, "Casa 2");
  EXPECT_EQ(saved.config.Backends[0].Password, "pw-one");
  EXPECT_EQ(saved.config, app.Config().Current());
}

TEST_F(Application, AddingABackendInSettingsRewiresTheApp) {
  test::FakeDomoticz server;
  ServeDevices(server);
  server.RequireBasicAuth("admin", "s3cret-pw");
  test::TempStorage storage;
  app::Application app(storage);
  app.Show();
  ASSERT_TRUE(WaitForDevices(app, "home"));

  app.showPage("settings");
  auto* settings = dynamic_cast<ui::SettingsPage*>(app.PageByID("settings"));
  ASSERT_NE(settings, nullptr);
  QDialog* form = settings->Servers()->OpenForm(nullptr);
  ASSERT_NE(form, nullptr);
  auto set = [&](const char* name, const QString& text) {
    auto* e = form->findChild<QLineEdit*>(QLatin1String(name));
    ASSERT_NE(e, nullptr) << name;
    e->setText(text);
  };
  set("form.name", QStringLiteral("Casa"));
  set("form.host", QString::fromLatin1(test::FakeDomoticz::kHost));
  set("form.port", QString::number(server.Port()));
  set("form.username", QStringLiteral("admin"));
  set("form.password", QStringLiteral("s3cret-pw"));
  form->findChild<QCheckBox*>(QStringLiteral("form.active"))->setChecked(true);
  QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("form.save")), Qt::LeftButton);

  // Saved without the password, the password in a secret file, the providers rewired.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        SettleBackground();
        return HeaderEntries(app) == std::vector<std::string>{"Casa*", "Add a server…"};
      },
      8000));
  ASSERT_TRUE(qt::FlushConfigWrites());
  const std::string file = ReadFile(storage.Path("config.json"));
  EXPECT_NE(file.find("\"Casa\""), std::string::npos);
  EXPECT_EQ(file.find("s3cret-pw"), std::string::npos);
  bool secret = false;
  for (const auto& f : std::filesystem::directory_iterator(storage.StorageDir())) {
    secret = secret || f.path().filename().string().starts_with("sec_");
  }
  EXPECT_TRUE(secret);
  EXPECT_EQ(app.GetService()->GetBackendManager()->ActiveProviderID(), "domoticz_1");
  app.showPage("home");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        SettleBackground();
        return app.DevicePage("home")->ShowsGrid() && !server.Requests().empty();
      },
      8000));
  // (The push channel's upgrade attempts on /json carry no credentials: the API requests do.)
  const auto requests = server.Requests();
  const auto api =
      std::find_if(requests.rbegin(), requests.rend(),
                   [](const test::RecordedRequest& r) { return r.path == "/json.htm"; });
  ASSERT_NE(api, requests.rend());
  EXPECT_EQ(api->authorization, "Basic YWRtaW46czNjcmV0LXB3");
}

namespace {

// A language saved in Settings speaks at once: the window is built again in it, on Settings.
TEST_F(Application, ANewLanguageAppliesWithoutARestart) {
  test::TempStorage storage;
  app::Application app(storage);
  app.Show();
  ASSERT_TRUE(WaitForDevices(app, "home"));
  EXPECT_EQ(app.Window()->windowTitle(), QStringLiteral("Velmo - MultiPlatform Domoticz App"));
  app.showPage("settings");
  auto* italian = app.Window()->findChild<QRadioButton*>(QStringLiteral("general.language.it"));
  ASSERT_NE(italian, nullptr);
  italian->click();
  app.Window()->findChild<QPushButton*>(QStringLiteral("general.save"))->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        SettleBackground();
        return app.Window()->windowTitle() ==
               QStringLiteral("Velmo - App Domoticz multipiattaforma");
      },
      5000));
  EXPECT_EQ(app.CurrentPage(), "settings");
  EXPECT_TRUE(app.Layout()->GetHeader()->TitleText().contains(QStringLiteral("Impostazioni")))
      << app.Layout()->GetHeader()->TitleText().toStdString();
  EXPECT_EQ(i18n::CurrentLanguage(), "it");
  // The cards come from the same store, in the new words.
  app.showPage("switches");
  ASSERT_TRUE(WaitForDevices(app, "switches"));
  QStringList states;
  auto* model = app.DevicePage("switches")->Model();
  for (int row = 0; row < model->rowCount(); ++row)
    states << model->index(row, 0).data(components::DeviceListModel::StateTextRole).toString();
  const QString all = states.join(u'\n');
  EXPECT_TRUE(all.contains(QStringLiteral("Acceso")) || all.contains(QStringLiteral("Spento")))
      << all.toStdString();
  EXPECT_EQ(config::Load(storage).config.Language, "it");
}

}  // namespace
