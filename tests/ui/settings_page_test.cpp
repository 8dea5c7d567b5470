/*
 * Drives the settings page through its widgets, found by object name, and checks what reaches the
 * configuration file, the secret files and the page's callbacks. Each test builds a Harness that
 * can save a starting AppConfig into temporary storage, loads it into a ConfigStore and gives that
 * to a SettingsPage placed in a window; the backend-saved callback reloads the file to prove it
 * was complete when the callback ran. Saves and connection tests finish on worker pools, so every
 * click that saves or connects is followed by Settle before its effect is checked. The server
 * tests cover the list, the add and edit form, certificate trust, deletion and failed writes; the
 * general tests cover live changes, saving and the update check.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "backend/domoticz/published_keys.h"
#include "components/control_panel.h"
#include "config/app_config.h"
#include "config/secure_store.h"
#include "i18n/registry.h"
#include "look/importance.h"
#include "look/theme.h"
#include "net/certificate.h"
#include "qt/config_store.h"
#include "qt/config_writer.h"
#include "support/bytes.h"
#include "support/fake_domoticz.h"
#include "support/fake_update_endpoint.h"
#include "support/temp_storage.h"
#include "support/test_certificate.h"
#include "ui/pages/settings/settings_page.h"
#include "ui/ui_support.h"
#include "util/manual_clock.h"

using namespace velmo;
using config::AppConfig;
using config::BackendEntry;
using look::Importance;
using test::FakeDomoticz;
using test::ReadFile;
using ui::SettingsPage;

namespace {

// Lets the configuration writes, the background tasks and the steps they post all finish.
void Settle() {
  // Repeated because one pass can leave work behind: a finished write or test posts a step to the
  // UI thread, and that step may start another task that an earlier wait did not cover.
  for (int i = 0; i < 4; ++i) {
    qt::ConfigWriterPool().waitForDone();
    qt::BackgroundPool().waitForDone();
    QCoreApplication::sendPostedEvents();
    // Qt's sendPostedEvents with no type skips DeferredDelete, so closed dialogs that called
    // deleteLater are destroyed only by this call; the QPointer check after saving the add form
    // depends on it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

template <class W = QWidget>
W* Find(const QObject* root, const QString& name) {
  // The newest visible match: closed dialogs may linger until their deferred deletion.
  W* found = nullptr;
  // Keeps the last match in findChildren order and skips hidden top-level windows, so when a
  // rejected form still waits for deletion and a new form has the same name, the new one is
  // returned; nullptr when nothing matches.
  for (W* w : root->findChildren<W*>(name)) {
    if (auto* widget = qobject_cast<QWidget*>(w);
        widget && widget->isHidden() && widget->isWindow()) {
      continue;
    }
    found = w;
  }
  return found;
}
template <class W = QWidget>
W* Find(const QObject* root, const char* name) {
  // Lets callers pass a string literal; the name is converted from UTF-8 and looked up by the
  // QString overload.
  return Find<W>(root, QString::fromUtf8(name));
}

std::string Text(const QLabel* l) {
  // A missing label gives a placeholder text instead of a null dereference, so the EXPECT_EQ that
  // uses it fails with a readable value.
  return l ? l->text().toStdString() : "(no label)";
}

// Every entry is enabled, of the one server type, with a 10-second timeout; that timeout equals
// what an edited entry is saved with, so whole-entry comparisons after a save match.
BackendEntry Entry(std::string id, std::string name, std::string host, int port) {
  BackendEntry b;
  b.ID = std::move(id);
  b.Name = std::move(name);
  b.Type = "domoticz";
  b.Enabled = true;
  b.Host = std::move(host);
  b.Port = port;
  b.Timeout = 10;
  return b;
}

// Makes every write of config.json fail: a non-empty folder stands where the file goes.
void BlockConfigWrites(const test::TempStorage& storage) {
  // The file is removed first and a child is created inside a folder of the same name, which keeps
  // the folder non-empty, so no later write can replace it with a file.
  std::filesystem::remove(storage.Path("config.json"));
  std::filesystem::create_directories(storage.Path("config.json") / "blocked");
}

struct Harness {
  test::TempStorage storage;
  QWidget window;
  std::unique_ptr<qt::ConfigStore> store;
  std::unique_ptr<SettingsPage> page;
  // Atomic and mutex-guarded because the callback runs on a worker thread while the test reads
  // these on the UI thread.
  std::atomic<int> backendSaved{0};
  std::atomic<bool> savedOnUiThread{false};
  std::mutex mu;
  std::vector<BackendEntry> seenAtReload;  // the file as onBackendSaved found it

  // With no initial config nothing is written and the page starts from an empty storage;
  // withWindow false gives the page no parent, which the no-window test relies on.
  explicit Harness(const AppConfig* initial = nullptr, bool withWindow = true) {
    if (initial != nullptr) {
      EXPECT_TRUE(initial->Save(storage));
    }
    // The whole Load result, configuration and possible error, is handed over as the store's
    // starting state.
    store = std::make_unique<qt::ConfigStore>(storage, config::Load(storage));
    page = std::make_unique<SettingsPage>(*store, withWindow ? &window : nullptr);
    // Notes the thread it runs on, reloads the file, then records the entries and counts the call
    // under the mutex.
    page->SetOnBackendSaved([this](const AppConfig& saved) {
      if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        savedOnUiThread = true;
      }
      auto loaded = config::Load(storage);
      // Had the page called back before the write finished, Load would return the older file and
      // this comparison would fail.
      EXPECT_EQ(loaded.config, saved);  // the file was complete when the app was told
      std::lock_guard lock(mu);
      seenAtReload = saved.Backends;
      ++backendSaved;
    });
    // A fixed size so rows and forms lay out the same in every run and in the screenshots.
    page->Content()->resize(760, 560);
  }
  ~Harness() {
    // Pending saves and tests are let finish, and post back to a page that still exists, before
    // the page is destroyed.
    Settle();
    page.reset();
  }

  QWidget* Content() const { return page->Content(); }
  QDialog* OpenAddForm() {
    // The form is a child of the window, not of the tab content, so it is looked up from the
    // window.
    Find<QPushButton>(Content(), "settings.backend.add")->click();
    return Find<QDialog>(&window, "settings.form");
  }
  QDialog* OpenEditForm(const std::string& id) {
    // Each row's edit button is named after its entry ID.
    Find<QPushButton>(Content(), QStringLiteral("backend.edit.") + QString::fromStdString(id))
        ->click();
    return Find<QDialog>(&window, "settings.form");
  }
};

QLineEdit* Field(QDialog* form, const char* name) {
  return Find<QLineEdit>(form, name);
}
QCheckBox* Box(QWidget* root, const char* name) {
  return Find<QCheckBox>(root, name);
}

// Touches only host, port, user and password; the name and the boxes keep their current state, and
// the port goes in as text so a caller can overwrite it with non-digits afterwards.
void Fill(QDialog* form, const std::string& host, int port, const char* user,
          const char* password) {
  Field(form, "form.host")->setText(QString::fromStdString(host));
  Field(form, "form.port")->setText(QString::number(port));
  Field(form, "form.username")->setText(QString::fromUtf8(user));
  Field(form, "form.password")->setText(QString::fromUtf8(password));
}

QColor DotColor(QWidget* root, const std::string& id) {
  auto* dot = Find(root, QStringLiteral("backend.dot.") + QString::fromStdString(id));
  // Reads the row dot's "dotColor" property; a missing row gives an invalid QColor, which fails
  // the comparison instead of crashing.
  return dot ? dot->property("dotColor").value<QColor>() : QColor();
}

void SaveScreenshot(QWidget* w, const char* name) {
  // Laid out as on screen: the grab of a widget never shown has no geometry.
  w->show();
  QCoreApplication::processEvents();
  test::SaveScreenshot(w, QString::fromLatin1(name));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Backend tab

TEST(SettingsBackends, ListShowsTheDemoRowAndEachBackendsState) {
  {
    // An empty harness in its own scope: destroyed before the configured one is built, so two
    // pages never share the window.
    Harness h;
    // The demo row is listed even when no server is configured.
    EXPECT_EQ(DotColor(h.Content(), "mock"), ui::kDotDemo);
    EXPECT_EQ(Text(Find<QLabel>(h.Content(), "backend.name.mock")), "Demo  [sample devices]");
    EXPECT_EQ(Text(Find<QLabel>(h.Content(), "settings.backend.none")), "No server configured");
  }
  AppConfig cfg;
  cfg.Backends = {Entry("domoticz_1", "Casa", "10.0.0.2", 8080),
                  Entry("domoticz_2", "Ufficio", "office.lan", 0),
                  Entry("domoticz_3", "Vecchio", "10.0.0.9", 443)};
  cfg.Backends[0].IsActive = true;
  cfg.Backends[2].IsActive = true;  // marked active but disabled: not shown as active
  cfg.Backends[2].Enabled = false;
  Harness h(&cfg);
  EXPECT_EQ(Find<QLabel>(h.Content(), "settings.backend.none"), nullptr);
  // Expected state per row; a port of 0 leaves only the host in the name, e.g. "Ufficio  —
  // office.lan", while 8080 and 443 are appended after a colon.
  const struct {
    const char* id;
    QColor dot;
    const char* name;
    const char* badge;
  } rows[] = {
      {"domoticz_1", ui::kDotActive, "Casa  —  10.0.0.2:8080", "ACTIVE"},
      {"domoticz_2", ui::kDotEnabled, "Ufficio  —  office.lan", ""},
      {"domoticz_3", ui::kDotDisabled, "Vecchio  —  10.0.0.9:443", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    const QString id = QString::fromLatin1(r.id);
    EXPECT_EQ(DotColor(h.Content(), r.id), r.dot);
    EXPECT_EQ(Text(Find<QLabel>(h.Content(), QStringLiteral("backend.name.") + id)), r.name);
    EXPECT_EQ(Text(Find<QLabel>(h.Content(), QStringLiteral("backend.badge.") + id)), r.badge);
  }
  // The page's content widget is the tab widget itself.
  auto* tabs = qobject_cast<QTabWidget*>(h.Content());
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("Servers"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("General"));
  EXPECT_EQ(h.page->Kind(), ui::PageKind::General);
  EXPECT_EQ(h.page->GetPageTitle(), QStringLiteral("Settings"));
  tabs->setCurrentIndex(0);
  // Dark first, light last, so the tests that follow in the same process run under the light
  // theme.
  look::ApplyTheme("dark");
  SaveScreenshot(tabs, "settings-backends-dark.png");
  look::ApplyTheme("light");
  SaveScreenshot(tabs, "settings-backends.png");
  tabs->hide();
}

// The cases expect one past the larger of the entry count and the highest number in use:
// {domoticz_1, domoticz_3} gives max(2, 3) + 1 = 4, {domoticz_2} gives max(1, 2) + 1 = 3, and
// {home, office} gives max(2, 0) + 1 = 3.
TEST(SettingsBackends, NextBackendIDSkipsTakenNumbers) {
  const struct {
    std::vector<std::string> ids;
    const char* want;
  } cases[] = {
      {{}, "domoticz_1"},
      {{"domoticz_2"}, "domoticz_3"},
      {{"domoticz_1", "domoticz_3"}, "domoticz_4"},
      {{"home", "office"}, "domoticz_3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    AppConfig cfg;
    for (const auto& id : c.ids)
      cfg.Backends.push_back(Entry(id, id, "h", 1));
    // A fresh harness, with its own temporary storage, for each case.
    Harness h(&cfg);
    EXPECT_EQ(h.page->Servers()->NextBackendID(), c.want);
  }
}

TEST(SettingsBackends, AddingABackendWritesTheFileAndTheSecretAndReloads) {
  FakeDomoticz server;
  AppConfig cfg;
  cfg.Backends = {Entry("domoticz_1", "Casa", "10.0.0.2", 8080)};
  cfg.Backends[0].IsActive = true;
  Harness h(&cfg);

  QDialog* form = h.OpenAddForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Configure Domoticz"));
  // Hints, not values that look like someone's server.
  EXPECT_TRUE(Field(form, "form.name")->text().isEmpty());
  EXPECT_TRUE(Field(form, "form.host")->text().isEmpty());
  EXPECT_FALSE(Field(form, "form.host")->placeholderText().isEmpty());
  EXPECT_EQ(Field(form, "form.port")->text(), QStringLiteral("8080"));
  EXPECT_EQ(Field(form, "form.password")->placeholderText(), QStringLiteral("Optional"));
  EXPECT_EQ(Field(form, "form.password")->echoMode(), QLineEdit::Password);
  // A new entry starts active, so saving it takes the active mark off domoticz_1, as checked after
  // the save.
  EXPECT_TRUE(Box(form, "form.active")->isChecked());
  EXPECT_FALSE(Box(form, "form.ssl")->isChecked());
  // The skip-verification box is disabled while SSL is off.
  EXPECT_FALSE(Box(form, "form.skip_tls")->isEnabled());

  Field(form, "form.name")->setText(QStringLiteral("Mansarda"));
  Fill(form, FakeDomoticz::kHost, server.Port(), "admin", "s3cret pass");
  // QPointer turns null once the dialog object is deleted, which Settle lets happen.
  QPointer<QDialog> closed(form);
  Find<QPushButton>(form, "form.save")->click();
  Settle();
  EXPECT_TRUE(closed.isNull());  // the form closes itself and goes

  // The file names the backend but holds no password; the secret store does.
  const std::string file = ReadFile(h.storage.Path("config.json"));
  // The file is searched as text: the new ID appears quoted, while neither the word password nor
  // the value appears anywhere in it.
  EXPECT_NE(file.find("\"domoticz_2\""), std::string::npos);
  EXPECT_EQ(file.find("password"), std::string::npos);
  EXPECT_EQ(file.find("s3cret"), std::string::npos);
  // The secret's file name comes from its key with dots turned into underscores:
  // "backend.domoticz_2.password" becomes "sec_backend_domoticz_2_password.dat".
  EXPECT_TRUE(std::filesystem::exists(h.storage.Path("sec_backend_domoticz_2_password.dat")));
  const AppConfig loaded = config::Load(h.storage).config;
  ASSERT_EQ(loaded.Backends.size(), 2u);
  // Built with Entry, so Enabled and the 10-second timeout are part of what must come back.
  BackendEntry want = Entry("domoticz_2", "Mansarda", FakeDomoticz::kHost, server.Port());
  want.Username = "admin";
  want.Password = "s3cret pass";
  want.IsActive = true;
  EXPECT_EQ(loaded.Backends[1], want);
  EXPECT_FALSE(loaded.Backends[0].IsActive);  // the new one is the only active entry

  // The application was told, on a worker, once the file was complete.
  EXPECT_EQ(h.backendSaved.load(), 1);
  EXPECT_FALSE(h.savedOnUiThread.load());
  {
    std::lock_guard lock(h.mu);
    ASSERT_EQ(h.seenAtReload.size(), 2u);
    EXPECT_EQ(h.seenAtReload[1].Password, "s3cret pass");
  }

  // The list follows: the new row is the active one.
  EXPECT_EQ(DotColor(h.Content(), "domoticz_2"), ui::kDotActive);
  EXPECT_EQ(Text(Find<QLabel>(h.Content(), "backend.badge.domoticz_2")), "ACTIVE");
  EXPECT_EQ(DotColor(h.Content(), "domoticz_1"), ui::kDotEnabled);
  EXPECT_EQ(Text(Find<QLabel>(h.Content(), "backend.badge.domoticz_1")), "");

  // Cancel changes nothing.
  form = h.OpenAddForm();
  Field(form, "form.name")->setText(QStringLiteral("Never"));
  Find<QPushButton>(form, "form.cancel")->click();
  Settle();
  EXPECT_EQ(h.backendSaved.load(), 1);
  EXPECT_EQ(config::Load(h.storage).config.Backends.size(), 2u);
}

TEST(SettingsBackends, EditingWithAnEmptyPasswordKeepsTheStoredOne) {
  FakeDomoticz server;
  server.OnFile("type=command&param=getversion", "getversion.json");
  server.RequireBasicAuth("admin", "secret");
  AppConfig cfg;
  cfg.Backends = {Entry("domoticz_1", "Casa", FakeDomoticz::kHost, server.Port())};
  cfg.Backends[0].Username = "admin";
  cfg.Backends[0].Password = "secret";
  cfg.Backends[0].Timeout = 3;  // not shown by the form: an edited entry comes back with 10
  Harness h(&cfg);

  QDialog* form = h.OpenEditForm("domoticz_1");
  ASSERT_NE(form, nullptr);
  // The stored password is shown in the form; it is cleared here so both the test and the save see
  // an empty field.
  EXPECT_EQ(Field(form, "form.password")->text(), QStringLiteral("secret"));
  EXPECT_FALSE(Box(form, "form.active")->isChecked());
  EXPECT_FALSE(Find<QLabel>(form, "form.warning")->isVisible());
  Field(form, "form.password")->clear();

  // The connection test uses the fields as typed: an empty password.
  server.ClearRequests();
  Find<QPushButton>(form, "form.test")->click();
  Settle();
  // The expected text is a summary, then the translated hint, then the underlying error on its own
  // line.
  EXPECT_EQ(Text(Find<QLabel>(form, "form.result")),
            "❌ The server refused the user name or password.\n" +
                i18n::T("error.login_refused.http") +
                "\nconnection to Domoticz failed: HTTP error 401 from Domoticz");
  // (The server refused Basic, so the test also tried a session login: that comes last.)
  const auto sent = server.Requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().params.at("param"), "getversion");
  EXPECT_EQ(sent.front().authorization, "Basic YWRtaW46");  // "admin:"

  // Saving with the password field still empty must keep the stored password and only change the
  // name.
  Field(form, "form.name")->setText(QStringLiteral("Casa nuova"));
  Find<QPushButton>(form, "form.save")->click();
  Settle();
  const AppConfig loaded = config::Load(h.storage).config;
  ASSERT_EQ(loaded.Backends.size(), 1u);
  EXPECT_EQ(loaded.Backends[0].Name, "Casa nuova");
  EXPECT_EQ(loaded.Backends[0].Password, "secret");
  EXPECT_EQ(loaded.Backends[0].Timeout, 10);
  EXPECT_EQ(Text(Find<QLabel>(h.Content(), "backend.name.domoticz_1")),
            "Casa nuova  —  127.0.0.1:" + std::to_string(server.Port()));

  // With the stored password the same server accepts the test.
  form = h.OpenEditForm("domoticz_1");
  // A newly opened form shows the stored password again, so Basic authentication succeeds this
  // time.
  Find<QPushButton>(form, "form.test")->click();
  Settle();
  EXPECT_EQ(Text(Find<QLabel>(form, "form.result")),
            "✅ Connection successful (Basic authentication)");
  // Rejected so nothing is saved.
  form->reject();
}

TEST(SettingsBackends, AnUnreadablePasswordIsFlaggedInTheForm) {
  AppConfig cfg;
  cfg.Backends = {Entry("domoticz_1", "Casa", "10.0.0.2", 8080)};
  cfg.Backends[0].Username = "admin";  // no password stored
  Harness h(&cfg);
  QDialog* form = h.OpenEditForm("domoticz_1");
  ASSERT_NE(form, nullptr);
  // With no password stored for a user, both the field's hint and a visible warning ask for it
  // again.
  EXPECT_EQ(Field(form, "form.password")->placeholderText(),
            QStringLiteral("⚠ Password missing — please re-enter"));
  auto* warning = Find<QLabel>(form, "form.warning");
  EXPECT_TRUE(warning->isVisible());
  EXPECT_EQ(Text(warning), "⚠ " + i18n::T("settings.form.password.lost_warning"));
  SaveScreenshot(form, "settings-form-missing-password.png");
  form->reject();
}

TEST(SettingsBackends, ConnectionTestReportsTheOutcome) {
  FakeDomoticz http;
  http.OnFile("type=command&param=getversion", "getversion.json");
  FakeDomoticz https(FakeDomoticz::Scheme::HTTPS);
  https.OnFile("type=command&param=getversion", "getversion.json");
  // Port of a server that is started and destroyed at once, so nothing listens there when the test
  // connects.
  int closedPort = 0;
  {
    FakeDomoticz gone;
    closedPort = gone.Port();
  }
  const struct {
    const char* name;
    int port;
    bool ssl, skip;
    const char* want;  // the whole text, or its start when it ends with "…"
  } cases[] = {
      {"reachable", http.Port(), false, false, "✅ Connection successful (no login)"},
      {"closed port", closedPort, false, false,
       "❌ Cannot reach the server. Check its address and that it is running.\n"
       "connection to Domoticz failed: …"},
      {"self-signed, verified", https.Port(), true, false,
       "❌ The server's certificate is not trusted.\nconnection to Domoticz failed: …"},
      {"self-signed, not verified", https.Port(), true, true, "✅ Connection successful (no login)"},
  };
  Harness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDialog* form = h.OpenAddForm();
    ASSERT_NE(form, nullptr);
    Box(form, "form.ssl")->setChecked(c.ssl);
    Box(form, "form.skip_tls")->setChecked(c.skip);
    Fill(form, FakeDomoticz::kHost, c.port, "", "");
    Find<QPushButton>(form, "form.test")->click();
    // The connection runs in the background, so before Settle the label shows only the pending
    // state.
    EXPECT_EQ(Text(Find<QLabel>(form, "form.result")), "⏳ Connecting...");
    Settle();
    const std::string got = Text(Find<QLabel>(form, "form.result"));
    std::string want = c.want;
    // The ellipsis is stripped by its UTF-8 byte length, then the result must start with the rest
    // and carry more text after it, the underlying error.
    if (want.ends_with("…")) {
      want.resize(want.size() - std::string("…").size());
      EXPECT_TRUE(got.starts_with(want) && got.size() > want.size()) << got;
    } else {
      EXPECT_EQ(got, want);
    }
    if (std::string(c.name) == "closed port") SaveScreenshot(form, "settings-form-unreachable.png");
    if (std::string(c.name) == "self-signed, not verified") {
      SaveScreenshot(form, "settings-form.png");
    }
    // Each form is rejected and settled before the next case, so Find returns the new form and not
    // a lingering one.
    form->reject();
    Settle();
  }
  EXPECT_EQ(http.Last().query, "param=getversion&type=command");

  // The way the test logged in is named: Basic where the server takes it, the session login
  // where it refuses Basic over HTTP (as a default server does).
  for (bool allowBasic : {true, false}) {
    SCOPED_TRACE(allowBasic);
    FakeDomoticz server;
    server.RequireSession("admin", "domoticz", allowBasic);
    server.OnFile("type=command&param=getversion", "getversion.json");
    QDialog* form = h.OpenAddForm();
    ASSERT_NE(form, nullptr);
    Fill(form, FakeDomoticz::kHost, server.Port(), "admin", "domoticz");
    Find<QPushButton>(form, "form.test")->click();
    Settle();
    EXPECT_EQ(Text(Find<QLabel>(form, "form.result")),
              allowBasic ? "✅ Connection successful (Basic authentication)"
                         : "✅ Connection successful (session login)");
    form->reject();
    Settle();
  }

  // A port that is not a number is refused before any request.
  const size_t sent = http.Requests().size();
  QDialog* form = h.OpenAddForm();
  // The port is then overwritten by setText, which skips the typing filter that drops non-digits
  // when typed.
  Fill(form, FakeDomoticz::kHost, 0, "", "");
  Field(form, "form.port")->setText(QStringLiteral("80a"));
  Find<QPushButton>(form, "form.test")->click();
  Settle();
  EXPECT_EQ(Text(Find<QLabel>(form, "form.result")), "❌ Invalid port");
  EXPECT_EQ(http.Requests().size(), sent);
  // Saved anyway, the port falls back to 8080.
  Find<QPushButton>(form, "form.save")->click();
  Settle();
  EXPECT_EQ(config::Load(h.storage).config.Backends.at(0).Port, 8080);
}

TEST(SettingsBackends, SelfSignedServerIsTrustedOnFirstUseAndAChangedKeyIsAsked) {
  const test::OwnedCertificate cert;
  FakeDomoticz server(FakeDomoticz::Scheme::HTTPS, 0, &cert);
  server.OnFile("type=command&param=getversion", "getversion.json");
  // Fetched directly from the server so the test knows the expected pin without going through the
  // page.
  auto met = net::FetchCertificate(core::Context::Background(), FakeDomoticz::kHost, server.Port(),
                                   std::chrono::seconds(5));
  ASSERT_TRUE(met) << met.error().message;
  const std::string pin = met->publicKeyPin;

  Harness h;
  QDialog* form = h.OpenAddForm();
  ASSERT_NE(form, nullptr);
  // SSL on with verification on, so the self-signed certificate leads to the trust question
  // instead of a connection.
  Box(form, "form.ssl")->setChecked(true);
  Fill(form, FakeDomoticz::kHost, server.Port(), "", "");
  // The expert switch carries its warning while it is on.
  auto* warning = Find<QLabel>(form, "form.skip_tls.warning");
  ASSERT_NE(warning, nullptr);
  EXPECT_TRUE(warning->isHidden());
  Box(form, "form.skip_tls")->setChecked(true);
  EXPECT_FALSE(warning->isHidden());
  Box(form, "form.skip_tls")->setChecked(false);
  // The pin label stays hidden until a key has been accepted.
  EXPECT_TRUE(Find<QLabel>(form, "form.pin")->isHidden());

  Find<QPushButton>(form, "form.test")->click();
  Settle();
  auto* ask = Find<QMessageBox>(form, "settings.trust");
  ASSERT_NE(ask, nullptr);
  const std::string shown = ask->text().toStdString();
  // The question must name the pin, the subject and the expiry of the certificate met.
  for (const std::string& part : {pin, std::string("CN=127.0.0.1"), met->notAfter}) {
    EXPECT_NE(shown.find(part), std::string::npos) << part << " in " << shown;
  }
  SaveScreenshot(ask, "settings-trust.png");
  // Accepting completes the test and shows the pin in the form; saving then stores it with the
  // entry.
  Find<QPushButton>(ask, "trust.accept")->click();
  Settle();
  EXPECT_EQ(Text(Find<QLabel>(form, "form.result")), "✅ Connection successful (no login)");
  EXPECT_FALSE(Find<QLabel>(form, "form.pin")->isHidden());
  EXPECT_NE(Text(Find<QLabel>(form, "form.pin")).find(pin), std::string::npos);
  Find<QPushButton>(form, "form.save")->click();
  Settle();
  auto saved = config::Load(h.storage).config.Backends.at(0);
  EXPECT_EQ(saved.PinnedPublicKey, pin);

  // Later the server shows another key: never taken silently, both keys named.
  const test::OwnedCertificate other;
  FakeDomoticz moved(FakeDomoticz::Scheme::HTTPS, 0, &other);
  form = h.OpenEditForm(saved.ID);
  ASSERT_NE(form, nullptr);
  Field(form, "form.port")->setText(QString::number(moved.Port()));
  Find<QPushButton>(form, "form.test")->click();
  Settle();
  EXPECT_TRUE(Text(Find<QLabel>(form, "form.result")).starts_with("❌"));
  ask = Find<QMessageBox>(form, "settings.trust");
  ASSERT_NE(ask, nullptr);
  auto otherMet = net::FetchCertificate(core::Context::Background(), FakeDomoticz::kHost,
                                        moved.Port(), std::chrono::seconds(5));
  ASSERT_TRUE(otherMet);
  EXPECT_NE(ask->text().toStdString().find(pin), std::string::npos);
  EXPECT_NE(ask->text().toStdString().find(otherMet->publicKeyPin), std::string::npos);
  // Cancelling the question and saving keeps the old pin on the entry.
  Find<QPushButton>(ask, "trust.cancel")->click();
  Find<QPushButton>(form, "form.save")->click();
  Settle();
  EXPECT_EQ(config::Load(h.storage).config.Backends.at(0).PinnedPublicKey, pin);
}

TEST(SettingsBackends, AConnectionThatIsNotProtectedIsMarked) {
  AppConfig cfg;
  cfg.Backends = {Entry("domoticz_1", "Shipped", "10.0.0.2", 443),
                  Entry("domoticz_2", "Unchecked", "10.0.0.3", 443),
                  Entry("domoticz_3", "Own key", "10.0.0.4", 443),
                  Entry("domoticz_4", "Plain", "10.0.0.5", 8080)};
  for (int i : {0, 1, 2})
    cfg.Backends[i].SSL = true;
  // A key from the published list counts as not protected, with a tooltip that explains why;
  // skipped verification is marked too.
  cfg.Backends[0].PinnedPublicKey = std::string(domoticz::kPublishedKeys[0]);
  cfg.Backends[1].SkipTLSVerify = true;
  // A pin not in the published list counts as the entry's own key and gets no mark; neither does
  // the plain HTTP entry.
  cfg.Backends[2].PinnedPublicKey = "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  Harness h(&cfg);
  auto mark = [&](const char* id) {
    return Find<QLabel>(h.Content(), QStringLiteral("backend.protection.") + QLatin1String(id));
  };
  ASSERT_NE(mark("domoticz_1"), nullptr);
  EXPECT_EQ(Text(mark("domoticz_1")), "⚠ not protected");
  EXPECT_TRUE(mark("domoticz_1")->toolTip().contains(QStringLiteral("every Domoticz ships")));
  ASSERT_NE(mark("domoticz_2"), nullptr);
  EXPECT_TRUE(mark("domoticz_2")->toolTip().contains(QStringLiteral("not checked")));
  EXPECT_EQ(mark("domoticz_3"), nullptr);
  EXPECT_EQ(mark("domoticz_4"), nullptr);

  // The form never calls the shipped key trusted; an own key it does.
  QDialog* form = h.OpenEditForm("domoticz_1");
  ASSERT_NE(form, nullptr);
  const std::string shown = Text(Find<QLabel>(form, "form.pin"));
  EXPECT_TRUE(shown.starts_with("⚠ Encrypted, but not protected")) << shown;
  EXPECT_NE(shown.find(cfg.Backends[0].PinnedPublicKey), std::string::npos) << shown;
  // The form shows the shared key but never with the trusted wording used for an own key.
  EXPECT_EQ(shown.find("Trusted"), std::string::npos) << shown;
  form->reject();
  Settle();
  form = h.OpenEditForm("domoticz_3");
  EXPECT_TRUE(Text(Find<QLabel>(form, "form.pin")).starts_with("Trusted server key: "));
  form->reject();
}

TEST(SettingsBackends, PortFieldTakesDigitsOnly) {
  Harness h;
  QDialog* form = h.OpenAddForm();
  ASSERT_NE(form, nullptr);
  QLineEdit* port = Field(form, "form.port");
  port->clear();
  // Typed key by key, the letters, dash and space are refused and only the digits remain: "8a0-8
  // 0" becomes "8080".
  QTest::keyClicks(port, QStringLiteral("8a0-8 0"));
  EXPECT_EQ(port->text(), QStringLiteral("8080"));
  port->setText(QStringLiteral("0"));
  // setText still puts 0 in the field; hasAcceptableInput reports that the validator refuses it.
  EXPECT_FALSE(port->hasAcceptableInput());
}

TEST(SettingsBackends, SSLBoxMovesTheDefaultPorts) {
  Harness h;
  QDialog* form = h.OpenAddForm();
  ASSERT_NE(form, nullptr);
  QLineEdit* port = Field(form, "form.port");
  QCheckBox* ssl = Box(form, "form.ssl");
  QCheckBox* skip = Box(form, "form.skip_tls");
  // Under the switch, while it is off: why HTTPS is better.
  auto* note = Find<QLabel>(form, "form.ssl.note");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(Text(note), i18n::T("settings.form.ssl.note"));
  // Default ports swap with the box, 8080 or empty to 443 and 443 back to 8080, while a port of
  // another value such as 8443 stays as typed both ways.
  const struct {
    const char* port;
    const char* withSSL;
    const char* withoutSSL;
  } cases[] = {{"8080", "443", "8080"},
               {"", "443", "8080"},
               {"8443", "8443", "8443"},
               {"443", "443", "8080"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    // Each case starts with SSL off, so the note is shown and the first toggle goes to SSL.
    ssl->setChecked(false);
    port->setText(QString::fromLatin1(c.port));
    EXPECT_FALSE(note->isHidden());
    ssl->setChecked(true);
    EXPECT_EQ(port->text().toStdString(), c.withSSL);
    EXPECT_TRUE(note->isHidden());
    EXPECT_TRUE(skip->isEnabled());
    // Turning SSL off also unchecks the skip box, not only disables it.
    skip->setChecked(true);
    ssl->setChecked(false);
    EXPECT_EQ(port->text().toStdString(), c.withoutSSL);
    EXPECT_FALSE(skip->isEnabled());
    EXPECT_FALSE(skip->isChecked());
  }
  form->reject();

  // An existing SSL backend opens through the same rule.
  AppConfig cfg;
  // Entries stored with SSL open through the same rule: 8080 is shown as 443, while 8443 stays.
  cfg.Backends = {Entry("domoticz_1", "A", "a", 8080), Entry("domoticz_2", "B", "b", 8443)};
  for (auto& b : cfg.Backends) {
    b.SSL = true;
    b.SkipTLSVerify = true;
  }
  Harness e(&cfg);
  for (const auto& [id, want] : {std::pair{"domoticz_1", "443"}, std::pair{"domoticz_2", "8443"}}) {
    SCOPED_TRACE(id);
    QDialog* f = e.OpenEditForm(id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Field(f, "form.port")->text().toStdString(), want);
    EXPECT_TRUE(Box(f, "form.ssl")->isChecked());
    EXPECT_TRUE(Box(f, "form.skip_tls")->isEnabled());
    EXPECT_TRUE(Box(f, "form.skip_tls")->isChecked());
    EXPECT_TRUE(Find<QLabel>(f, "form.ssl.note")->isHidden());
    f->reject();
    Settle();
  }
}

TEST(SettingsBackends, DeletingAsksFirstThenRemovesEntryAndSecret) {
  AppConfig cfg;
  cfg.Backends = {Entry("domoticz_1", "Casa", "10.0.0.2", 8080),
                  Entry("domoticz_2", "Ufficio", "10.0.0.3", 8080)};
  // Saving the config writes each password to its own secret file.
  for (auto& b : cfg.Backends)
    b.Password = "pw-" + b.ID;
  Harness h(&cfg);
  const auto secret1 = h.storage.Path("sec_backend_domoticz_1_password.dat");
  ASSERT_TRUE(std::filesystem::exists(secret1));
  // Kept to prove that answering no leaves the file byte for byte unchanged.
  const std::string before = ReadFile(h.storage.Path("config.json"));

  Find<QPushButton>(h.Content(), "backend.delete.domoticz_1")->click();
  auto* ask = Find<QMessageBox>(&h.window, "settings.delete.confirm");
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->windowTitle(), QStringLiteral("Delete server"));
  EXPECT_EQ(ask->text(), QStringLiteral("Delete 'Casa'?"));
  Find<QPushButton>(ask, "confirm.no")->click();
  Settle();
  EXPECT_EQ(ReadFile(h.storage.Path("config.json")), before);
  EXPECT_NE(Find(h.Content(), "backend.row.domoticz_1"), nullptr);
  EXPECT_EQ(h.backendSaved.load(), 0);

  Find<QPushButton>(h.Content(), "backend.delete.domoticz_1")->click();
  ask = Find<QMessageBox>(&h.window, "settings.delete.confirm");
  ASSERT_NE(ask, nullptr);
  // Confirming removes the entry and its secret file while the other entry keeps its password.
  Find<QPushButton>(ask, "confirm.yes")->click();
  Settle();
  const AppConfig loaded = config::Load(h.storage).config;
  ASSERT_EQ(loaded.Backends.size(), 1u);
  EXPECT_EQ(loaded.Backends[0].ID, "domoticz_2");
  EXPECT_EQ(loaded.Backends[0].Password, "pw-domoticz_2");
  EXPECT_FALSE(std::filesystem::exists(secret1));
  EXPECT_EQ(Find(h.Content(), "backend.row.domoticz_1"), nullptr);
  EXPECT_EQ(h.backendSaved.load(), 1);
}

TEST(SettingsBackends, WriteFailuresAreShownAndChangeNothingElse) {
  AppConfig cfg;
  cfg.Backends = {Entry("domoticz_1", "Casa", "10.0.0.2", 8080)};
  cfg.Backends[0].Password = "pw";
  Harness h(&cfg);
  // Blocked after the Harness saved its config, so the secret files exist and can be read; only
  // later writes fail.
  BlockConfigWrites(h.storage);
  const auto secret = h.storage.Path("sec_backend_domoticz_1_password.dat");

  // Saving from the form: the form is gone, so the failure gets its own dialog.
  QDialog* form = h.OpenAddForm();
  Find<QPushButton>(form, "form.save")->click();
  Settle();
  // The form has already closed, so the failure is shown in its own message box over the window.
  auto* error = Find<QMessageBox>(&h.window, "settings.error");
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->isVisible());
  EXPECT_TRUE(error->text().startsWith(QStringLiteral("❌ Save failed: ")))
      << error->text().toStdString();
  error->close();
  EXPECT_EQ(Find(h.Content(), "backend.row.domoticz_2"), nullptr);  // list not rebuilt
  EXPECT_EQ(h.page->Servers()->Config().Backends.size(), 2u);       // the entry stays in memory

  // Deleting: reported too, and the password survives while the file still names the backend.
  Find<QPushButton>(h.Content(), "backend.delete.domoticz_1")->click();
  Find<QPushButton>(Find<QMessageBox>(&h.window, "settings.delete.confirm"), "confirm.yes")
      ->click();
  Settle();
  error = Find<QMessageBox>(&h.window, "settings.error");
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->text().startsWith(QStringLiteral("❌ Save failed: ")));
  error->close();
  EXPECT_TRUE(std::filesystem::exists(secret));
  EXPECT_NE(Find(h.Content(), "backend.row.domoticz_1"), nullptr);
  // Neither failed write calls back to the application.
  EXPECT_EQ(h.backendSaved.load(), 0);
}

TEST(SettingsBackends, WithoutAWindowNoDialogOpens) {
  AppConfig cfg;
  cfg.Backends = {Entry("domoticz_1", "Casa", "10.0.0.2", 8080)};
  Harness h(&cfg, /*withWindow=*/false);
  // Without a window no form is created.
  EXPECT_EQ(h.page->Servers()->OpenForm(nullptr), nullptr);
  Find<QPushButton>(h.Content(), "backend.delete.domoticz_1")->click();
  Settle();
  // The delete button must not open its confirmation, or any other visible dialog, and the entry
  // stays in the file.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(qobject_cast<QDialog*>(w) && w->isVisible()) << w->objectName().toStdString();
  }
  EXPECT_EQ(config::Load(h.storage).config.Backends.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// General tab

namespace {

// Records each callback's arguments in call order, so tests can check both how often and with what
// each fired.
struct GeneralCalls {
  std::vector<int> intervals;
  std::vector<std::string> themes, languages, cardSizes;
  void Attach(SettingsPage& page) {
    page.SetOnRefreshIntervalChanged([this](int s) { intervals.push_back(s); });
    page.SetOnThemeChanged([this](const std::string& t) { themes.push_back(t); });
    page.SetOnLanguageChanged([this](const std::string& l) { languages.push_back(l); });
    page.SetOnCardSizeChanged([this](const std::string& c) { cardSizes.push_back(c); });
  }
};

}  // namespace

TEST(SettingsGeneral, StartsFromTheConfiguration) {
  AppConfig cfg;
  // An interval of 0 is shown as 5 s on the label and the slider, yet saving without a change
  // writes 0 back.
  cfg.RefreshIntervalSec = 0;
  cfg.Language = "it";
  cfg.CardSize = "large";
  Harness h(&cfg);
  QWidget* c = h.Content();
  EXPECT_EQ(Text(Find<QLabel>(c, "general.interval.label")), "Device refresh interval: 5 s");
  EXPECT_EQ(Find<QSlider>(c, "general.interval")->value(), 5);
  EXPECT_TRUE(Find<QRadioButton>(c, "general.language.it")->isChecked());
  EXPECT_TRUE(Find<QRadioButton>(c, "general.theme.system")->isChecked());
  EXPECT_TRUE(Find<QRadioButton>(c, "general.cardsize.large")->isChecked());
  EXPECT_TRUE(Box(c, "general.update_check")->isChecked());
  // Medium while nothing is unsaved; any change raises it to Warning until a save succeeds.
  EXPECT_EQ(look::ImportanceOf(Find<QPushButton>(c, "general.save")), Importance::Medium);
  EXPECT_TRUE(Find<QLabel>(c, "general.status")->isHidden());

  // Saving without touching anything writes nothing new: a default stays a default.
  Find<QPushButton>(c, "general.save")->click();
  Settle();
  const AppConfig saved = config::Load(h.storage).config;
  EXPECT_EQ(saved.RefreshIntervalSec, 0);
  EXPECT_EQ(saved.Theme, "");
  EXPECT_EQ(saved.UpdateCheckEnabled, std::nullopt);
  EXPECT_EQ(saved.CardSize, "large");
  EXPECT_FALSE(Find<QLabel>(c, "general.status")->isHidden());
  EXPECT_EQ(Find<QDialog>(&h.window, "settings.restart"), nullptr);  // language unchanged
  auto* tabs = qobject_cast<QTabWidget*>(c);
  tabs->setCurrentIndex(1);
  look::ApplyTheme("dark");
  SaveScreenshot(tabs, "settings-general-dark.png");
  look::ApplyTheme("light");
  SaveScreenshot(tabs, "settings-general.png");
  tabs->hide();
}

TEST(SettingsGeneral, ChangesApplyAtOnceAndReachTheFileOnSave) {
  Harness h;
  GeneralCalls calls;
  calls.Attach(*h.page);
  QWidget* c = h.Content();
  auto* save = Find<QPushButton>(c, "general.save");
  auto* status = Find<QLabel>(c, "general.status");

  // The slider reports at once, before any save, and its label follows the value.
  Find<QSlider>(c, "general.interval")->setValue(12);
  EXPECT_EQ(calls.intervals, std::vector<int>{12});
  EXPECT_EQ(Text(Find<QLabel>(c, "general.interval.label")), "Device refresh interval: 12 s");
  EXPECT_EQ(look::ImportanceOf(save), Importance::Warning);
  Find<QRadioButton>(c, "general.theme.dark")->click();
  EXPECT_EQ(calls.themes, std::vector<std::string>{"dark"});
  Find<QRadioButton>(c, "general.cardsize.large")->click();
  EXPECT_EQ(calls.cardSizes, std::vector<std::string>{"large"});
  // Live, but not written yet.
  EXPECT_FALSE(std::filesystem::exists(h.storage.Path("config.json")));

  // Leaving and coming back keeps the unsaved values, but a look tried and not saved is undone.
  h.page->OnHide();
  h.page->OnShow();
  EXPECT_EQ(Find<QSlider>(c, "general.interval")->value(), 12);
  EXPECT_EQ(look::ImportanceOf(save), Importance::Warning);
  EXPECT_EQ(calls.themes, (std::vector<std::string>{"dark", "system"}));
  EXPECT_EQ(calls.cardSizes, (std::vector<std::string>{"large", "normal"}));
  EXPECT_TRUE(Find<QRadioButton>(c, "general.theme.system")->isChecked());
  EXPECT_TRUE(Find<QRadioButton>(c, "general.cardsize.normal")->isChecked());
  Find<QRadioButton>(c, "general.theme.dark")->click();
  Find<QRadioButton>(c, "general.cardsize.large")->click();

  // Save sends every value once more: themes gain "dark" from the click at 1511 and "dark" again
  // from the save, giving four entries, while the unchanged language is not sent.
  save->click();
  Settle();
  EXPECT_EQ(Text(status), "✓ Saved");
  EXPECT_FALSE(status->isHidden());
  EXPECT_EQ(look::ImportanceOf(save), Importance::Medium);
  EXPECT_EQ(calls.intervals, (std::vector<int>{12, 12}));
  EXPECT_EQ(calls.themes, (std::vector<std::string>{"dark", "system", "dark", "dark"}));
  EXPECT_EQ(calls.cardSizes, (std::vector<std::string>{"large", "normal", "large", "large"}));
  EXPECT_TRUE(calls.languages.empty());
  const AppConfig saved = config::Load(h.storage).config;
  EXPECT_EQ(saved.RefreshIntervalSec, 12);
  EXPECT_EQ(saved.Theme, "dark");
  EXPECT_EQ(saved.CardSize, "large");
  EXPECT_EQ(saved.Language, "en");
  EXPECT_EQ(Find<QDialog>(&h.window, "settings.restart"), nullptr);

  // The note goes after two seconds.
  QTRY_VERIFY_WITH_TIMEOUT(status->isHidden(), 4000);
  EXPECT_TRUE(status->text().isEmpty());
}

TEST(SettingsGeneral, ANewLanguageIsSavedAndPassedOnWithoutARestart) {
  Harness h;  // no file: the stored language is empty, read as English
  GeneralCalls calls;
  calls.Attach(*h.page);
  Find<QRadioButton>(h.Content(), "general.language.it")->click();
  EXPECT_TRUE(calls.languages.empty());  // only on save
  Find<QPushButton>(h.Content(), "general.save")->click();
  Settle();
  // The language callback fires once, only after the save succeeds, and no restart dialog appears.
  EXPECT_EQ(calls.languages, std::vector<std::string>{"it"});
  EXPECT_EQ(Find<QMessageBox>(&h.window, "settings.restart"), nullptr);
  EXPECT_EQ(config::Load(h.storage).config.Language, "it");
}

TEST(SettingsGeneral, TurningTheUpdateCheckOffForgetsTheLastCheck) {
  AppConfig cfg;
  cfg.LastUpdateCheckDate = "2025-11-01";
  Harness h(&cfg);
  // Turning the check off also clears the recorded last-check date in the saved file.
  Box(h.Content(), "general.update_check")->setChecked(false);
  Find<QPushButton>(h.Content(), "general.save")->click();
  Settle();
  AppConfig saved = config::Load(h.storage).config;
  EXPECT_EQ(saved.UpdateCheckEnabled, std::optional<bool>(false));
  EXPECT_EQ(saved.LastUpdateCheckDate, "");
}

TEST(SettingsGeneral, TheLockConfirmationIsSavedOnlyWhenTurnedOff) {
  Harness h;
  // Saving with the box still checked leaves the setting absent in the file and the process-wide
  // flag on.
  ASSERT_TRUE(Box(h.Content(), "general.confirm_dangerous")->isChecked());
  Find<QPushButton>(h.Content(), "general.save")->click();
  Settle();
  EXPECT_EQ(config::Load(h.storage).config.ConfirmDangerous, std::nullopt);  // still the default
  EXPECT_TRUE(components::ConfirmDangerous());

  Box(h.Content(), "general.confirm_dangerous")->setChecked(false);
  Find<QPushButton>(h.Content(), "general.save")->click();
  Settle();
  EXPECT_EQ(config::Load(h.storage).config.ConfirmDangerous, std::optional<bool>(false));
  EXPECT_FALSE(components::ConfirmDangerous());
  // The process-wide flag was turned off by the save, so it is restored for later tests.
  components::SetConfirmDangerous(true);
}

// A failed write shows an error in the status label, leaves the save button at Warning and fires
// none of the callbacks.
TEST(SettingsGeneral, AFailedSaveIsShownAndKeepsTheTabChanged) {
  Harness h;
  GeneralCalls calls;
  calls.Attach(*h.page);
  BlockConfigWrites(h.storage);
  Find<QRadioButton>(h.Content(), "general.language.it")->click();
  Find<QPushButton>(h.Content(), "general.save")->click();
  Settle();
  auto* status = Find<QLabel>(h.Content(), "general.status");
  EXPECT_TRUE(Text(status).starts_with("❌ ")) << Text(status);
  EXPECT_FALSE(status->isHidden());
  EXPECT_EQ(look::ImportanceOf(Find<QPushButton>(h.Content(), "general.save")),
            Importance::Warning);
  EXPECT_TRUE(calls.languages.empty());
  EXPECT_TRUE(calls.intervals.empty());
  EXPECT_EQ(Find<QDialog>(&h.window, "settings.restart"), nullptr);
}

// A build without an update address has nothing to check: the section is not offered.
TEST(SettingsGeneral, TheUpdateCheckNeedsAnAddress) {
  Harness h;
  // An empty endpoint hides the update section; any endpoint shows it again.
  h.page->SetUpdateEndpoint({});
  auto* section = Find<QWidget>(h.Content(), "general.updates");
  ASSERT_NE(section, nullptr);
  EXPECT_TRUE(section->isHidden());
  h.page->SetUpdateEndpoint({"http://127.0.0.1:1", "k"});
  EXPECT_FALSE(section->isHidden());
}

TEST(SettingsGeneral, CheckNowReportsEachOutcome) {
  test::FakeUpdateEndpoint endpoint;
  // A manual clock so the recorded check date is the clock's day and not the machine's.
  core::ManualClock clock(
      core::Instant::FromCivil(2026, 2, 14, 9, 30, 0, core::TimeZoneKind::Local));
  Harness h;
  h.page->SetUpdateEndpoint({endpoint.BaseURL(), "k"});
  h.page->SetClock(clock);
  QWidget* c = h.Content();
  auto* button = Find<QPushButton>(c, "general.check_now");
  auto* result = Find<QLabel>(c, "general.check_result");

  // Failure: shown under the button, nothing recorded.
  endpoint.Answer(503, "down");
  // The button is disabled while a check runs, so it cannot start a second one.
  button->click();
  EXPECT_FALSE(button->isEnabled());  // cannot be pressed twice
  EXPECT_EQ(Text(result), "Checking...");
  Settle();
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(Text(result), "Check failed: update check: HTTP answer 503");
  EXPECT_FALSE(result->isHidden());
  // A check started from the button tells the endpoint it is manual.
  EXPECT_EQ(endpoint.Requests().back().params.at("manual"), "true");
  // A failed check records nothing, so no configuration file is written.
  EXPECT_FALSE(std::filesystem::exists(h.storage.Path("config.json")));
  {
    // How it looks: the bottom of the tab, with an unsaved change.
    Find<QSlider>(c, "general.interval")->setValue(30);
    auto* tabs = qobject_cast<QTabWidget*>(c);
    tabs->setCurrentIndex(1);
    tabs->show();
    QCoreApplication::processEvents();
    // Scrolled so the result under the button is in the picture.
    for (auto* area : tabs->widget(1)->findChildren<QScrollArea*>())
      area->ensureWidgetVisible(result);
    SaveScreenshot(tabs, "settings-general-check.png");
    tabs->hide();
  }

  // Up to date: an information dialog, and the date recorded.
  endpoint.Answer(200, R"({"update_available":false})");
  button->click();
  Settle();
  // A successful check hides the failure text shown earlier.
  EXPECT_TRUE(result->isHidden());
  auto* upToDate = Find<QMessageBox>(&h.window, "settings.uptodate");
  ASSERT_NE(upToDate, nullptr);
  EXPECT_EQ(upToDate->windowTitle(), QStringLiteral("Updates"));
  EXPECT_EQ(upToDate->text(), QStringLiteral("You're up to date"));
  upToDate->close();
  // The date is written to the file by the check itself, without pressing Save.
  EXPECT_EQ(config::Load(h.storage).config.LastUpdateCheckDate, "2026-02-14");

  // An update: the update dialog.
  endpoint.Answer(200, R"({"update_available":true,"latest_version":"0.3",)"
                       R"("release_date":"2026-02-10","changelog":"Faster pages."})");
  button->click();
  Settle();
  // An available update opens the update dialog with the version and release date.
  auto* dialog = Find<QDialog>(&h.window, "update.dialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(Text(Find<QLabel>(dialog, "update.version")), "Version 0.3 is available (2026-02-10)");
  dialog->close();
}
