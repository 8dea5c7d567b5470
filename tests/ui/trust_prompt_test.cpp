// The certificate question, as the connection test and the offline band's "Review certificate…"
// both ask it: a name the certificate is not made out to is said before the user accepts; the
// certificate every Domoticz ships is named for what it is and only offered as "not protected";
// and the header says so of a connection that is encrypted but not protected.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <optional>

#include "app/application.h"
#include "backend/domoticz/published_keys.h"
#include "components/device_card.h"
#include "components/trust_prompt.h"
#include "i18n/registry.h"
#include "support/fake_domoticz.h"
#include "support/loopback_backend.h"
#include "support/temp_storage.h"
#include "support/test_certificate.h"
#include "ui_support.h"

using namespace velmo;

namespace {

// Converts the message to std::string, so a failure can print the expected part exactly as given.
bool Has(const QString& text, const std::string& part) {
  return text.toStdString().find(part) != std::string::npos;
}

// Builds a self-issued certificate: subject and issuer both carry the CN madeOutTo, namesHost says
// whether it matches the host asked for, and published marks the key as the published one.
core::ServerCertificate Certificate(std::string madeOutTo, bool namesHost, std::string key,
                                    bool published) {
  return {.subject = "CN=" + madeOutTo,
          .issuer = "CN=" + madeOutTo,
          .notBefore = "May  5 06:15:14 2025 GMT",
          .notAfter = "May  3 06:15:14 2035 GMT",
          .key = std::move(key),
          .madeOutTo = std::move(madeOutTo),
          .namesHost = namesHost,
          .publishedKey = published};
}

class TrustQuestion : public ::testing::Test {
 protected:
  // Restores the card size and the English language that a test may change, so later tests start
  // from the defaults.
  void TearDown() override {
    components::SetCardSize(components::kCardSizeNormal);
    i18n::SetLanguage("en");
  }
};

}  // namespace

TEST_F(TrustQuestion, SaysWhatItSeesBeforeTheUserAccepts) {
  const std::string own = "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  const std::string before = "sha256//BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB=";
  // The first entry of the published key list, so the last case is recognised as the key whose
  // private half is public.
  const std::string shipped(domoticz::kPublishedKeys[0]);
  // Each case gives the certificate met, the pin already stored (empty for none), the expected
  // icon and accept-button text, and the phrases that the message must and must not contain.
  const struct {
    const char* name;
    core::ServerCertificate met;
    std::string pinned;
    QMessageBox::Icon icon;
    const char* button;
    std::vector<std::string> says;
    std::vector<std::string> never;
  } cases[] = {
      {"own certificate, its name",
       Certificate("192.168.1.10", true, own, false),
       "",
       QMessageBox::Question,
       "Trust this key",
       {"No authority this system knows vouches", own, "CN=192.168.1.10"},
       {"made out to", "Domoticz ships"}},
      {"own certificate, another name",
       Certificate("nas.example", false, own, false),
       "",
       QMessageBox::Warning,
       "Trust this key",
       {own, "It is made out to nas.example, not to 192.168.1.10",
        "whatever name the certificate carries"},
       {"Domoticz ships"}},
      {"a changed key",
       Certificate("nas.example", false, own, false),
       before,
       QMessageBox::Warning,
       "Trust this key",
       {"The server's key has changed", before, own, "It is made out to nas.example"},
       {}},
      {"the certificate Domoticz ships",
       Certificate("domoticz.com", false, shipped, true),
       "",
       QMessageBox::Warning,
       "Connect anyway (not protected)",
       {"the certificate every Domoticz ships", "private key is public",
        "anyone on the network can pretend to be the server", "server_cert.pem", shipped},
       {"Trust this key", "Trusted"}},
  };
  QWidget window;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> accepted;
    // AskTrust returns the box it built; the callback records the key it is given when the user
    // accepts.
    QMessageBox* ask = components::AskTrust(c.met, "192.168.1.10", c.pinned, &window,
                                            [&](const std::string& key) { accepted = key; });
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->icon(), c.icon);
    for (const std::string& part : c.says)
      EXPECT_TRUE(Has(ask->text(), part)) << part;
    for (const std::string& part : c.never)
      EXPECT_FALSE(Has(ask->text(), part)) << part;
    // Buttons are found by object name, so the check does not depend on their translated text.
    auto* yes = ask->findChild<QPushButton*>(QStringLiteral("trust.accept"));
    ASSERT_NE(yes, nullptr);
    EXPECT_EQ(yes->text().toStdString(), c.button);
    // For the published key the default button is cancel, so pressing Enter declines; the box is
    // also saved as a screenshot to be looked at by eye.
    if (c.met.publishedKey) {
      // Enter never takes what is not protected.
      EXPECT_EQ(ask->defaultButton(), ask->findChild<QPushButton*>(QStringLiteral("trust.cancel")));
      ask->show();
      test::SaveScreenshot(ask, QStringLiteral("trust-published.png"));
    }
    // Accepting must hand back the certificate's own key, even in the changed-key case where
    // another pin was stored.
    yes->click();
    EXPECT_EQ(accepted, c.met.key);
    ask->close();
  }

  // Switches to Italian to check that the published-key text, the name-mismatch text and the
  // accept label are translated; TearDown switches back.
  i18n::SetLanguage("it");
  QMessageBox* ask = components::AskTrust(Certificate("domoticz.com", false, shipped, true),
                                          "192.168.1.10", "", &window, [](const std::string&) {});
  EXPECT_TRUE(Has(ask->text(), "il certificato che ogni Domoticz ha di serie"));
  EXPECT_TRUE(Has(ask->text(), "server_cert.pem"));
  EXPECT_EQ(ask->findChild<QPushButton*>(QStringLiteral("trust.accept"))->text().toStdString(),
            "Connetti comunque (non protetta)");
  ask->close();
  ask = components::AskTrust(Certificate("nas.example", false, own, false), "192.168.1.10", "",
                             &window, [](const std::string&) {});
  EXPECT_TRUE(Has(ask->text(), "È intestato a nas.example, non a 192.168.1.10"));
  ask->close();
}

TEST_F(TrustQuestion, ReviewReadsTheCertificateThenAsks) {
  const test::OwnedCertificate cert("nas.example");
  // Serves HTTPS with a certificate made out to another name, so the review must report a mismatch
  // against the host it dialled.
  test::FakeDomoticz server(test::FakeDomoticz::Scheme::HTTPS, 0, &cert);
  QWidget window;
  std::optional<std::string> accepted;
  // ReviewCertificate reads the certificate in the background; the loop below settles background
  // work until the box named settings.trust appears under the window.
  components::ReviewCertificate(test::FakeDomoticz::kHost, server.Port(), "", &window,
                                [&](const std::string& key) { accepted = key; });
  QMessageBox* ask = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    test::SettleBackground();
    ask = window.findChild<QMessageBox*>(QStringLiteral("settings.trust"));
    return ask != nullptr;
  }));
  // The mismatch names the fake server's own address, the host that was dialled, next to the name
  // in the certificate.
  EXPECT_TRUE(Has(ask->text(), "It is made out to nas.example, not to 127.0.0.1"))
      << ask->text().toStdString();
  EXPECT_TRUE(Has(ask->text(), test::PinOf(cert)));
  ask->findChild<QPushButton*>(QStringLiteral("trust.accept"))->click();
  EXPECT_EQ(accepted, test::PinOf(cert));

  // Nothing to read: the message says why, and nothing is asked.
  int closedPort = 0;
  {
    // The server is destroyed at the end of this block, which leaves a port that nothing listens
    // on.
    test::FakeDomoticz gone;
    closedPort = gone.Port();
  }
  QWidget other;
  // The accept callback must never run here; any call records a test failure.
  components::ReviewCertificate(test::FakeDomoticz::kHost, closedPort, "", &other,
                                [](const std::string&) { ADD_FAILURE() << "nothing to accept"; });
  QMessageBox* error = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    test::SettleBackground();
    error = other.findChild<QMessageBox*>(QStringLiteral("connection.trust.error"));
    return error != nullptr;
  }));
  EXPECT_TRUE(
      error->text().startsWith(QStringLiteral("The server's certificate could not be read")))
      << error->text().toStdString();
  // When the read fails only the error box appears, and no trust question is built.
  EXPECT_EQ(other.findChild<QMessageBox*>(QStringLiteral("settings.trust")), nullptr);
}

// Runs the whole application against an HTTPS server whose certificate is not checked, then waits
// for the header's connection label to show.
TEST_F(TrustQuestion, TheHeaderSaysWhenAConnectionIsNotProtected) {
  // Certificates checked by nobody: encrypted, not protected (as with a published key).
  test::FakeDomoticz server(test::FakeDomoticz::Scheme::HTTPS);
  // Canned answers for the version request and the device list request that the application makes.
  server.OnFile("type=command&param=getversion", "getversion.json");
  server.OnFile("type=command&param=getdevices&filter=all&used=true&order=[Order]&plan=0",
                "getdevices-all.json");
  test::TempStorage storage;
  config::AppConfig cfg;
  cfg.Backends = {test::LoopbackBackend("dz1", "Casa", server.Port())};
  cfg.Backends[0].SSL = true;
  // SSL with verification skipped gives an encrypted connection that nothing vouches for.
  cfg.Backends[0].SkipTLSVerify = true;
  cfg.RefreshIntervalSec = 1;
  ASSERT_TRUE(cfg.Save(storage));

  app::Application app(storage);
  app.Show();
  QLabel* mode = app.Layout()->GetHeader()->ConnectionLabel();
  // Allows up to 8 seconds and settles background work on each poll until the label becomes
  // visible.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        test::SettleBackground();
        return mode->isVisible();
      },
      8000));
  EXPECT_TRUE(Has(mode->toolTip(), "Encrypted, but not protected"))
      << mode->toolTip().toStdString();
  EXPECT_TRUE(Has(mode->toolTip(), "the server's certificate is not checked"))
      << mode->toolTip().toStdString();
  // Screen readers get the same wording as the tooltip.
  EXPECT_EQ(mode->accessibleName(), mode->toolTip());
}
