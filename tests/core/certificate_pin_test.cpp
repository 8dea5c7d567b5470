// Trust on first use: a self-signed server certificate is refused and reported with its key; the
// key the user accepted (pinned) is accepted and nothing else, host name still checked, by the
// HTTP client, the push socket and velmo-cli alike; the pin is kept in config.json.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <fstream>
#include <sstream>

#include "backend/domoticz/domoticz_provider.h"
#include "cli_runner.h"
#include "config/app_config.h"
#include "net/certificate.h"
#include "net/web_socket.h"
#include "support/fake_domoticz.h"
#include "support/fake_ws_server.h"
#include "support/temp_storage.h"
#include "support/test_certificate.h"

namespace velmo {
namespace {

using core::Context;
using test::FakeDomoticz;
using test::OwnedCertificate;
using test::TestCertificate;

// Worked out here with OpenSSL alone: base64 of the SHA-256 of the DER public key.
std::string PinOf(const TestCertificate& c) {
  unsigned char* der = nullptr;
  const int len = i2d_PUBKEY(c.key, &der);
  unsigned char digest[32];
  unsigned int n = 0;
  EVP_Digest(der, static_cast<size_t>(len), digest, &n, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, digest, static_cast<int>(n));
  return "sha256//" + std::string(reinterpret_cast<const char*>(b64));
}

struct Server {
  explicit Server(const TestCertificate& cert) : fake(FakeDomoticz::Scheme::HTTPS, 0, &cert) {
    fake.OnFile("type=command&param=getversion", "getversion.json");
  }
  FakeDomoticz fake;
};

core::Result<std::string> Version(const Server& s, const std::string& host,
                                  const std::string& pin) {
  domoticz::Config c;
  c.Host = host;
  c.Port = s.fake.Port();
  c.SSL = true;
  c.PinnedPublicKey = pin;
  c.Timeout = 5;
  return domoticz::NewProvider(std::move(c))->ServerVersion(Context::Background());
}

std::vector<std::string> CliAt(const Server& s, std::vector<std::string> rest) {
  std::vector<std::string> args{"--host", FakeDomoticz::kHost, "--port",
                                std::to_string(s.fake.Port()), "--ssl"};
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

TEST(CertificatePin, UnknownCertificateIsRefusedAndReportedWithItsKey) {
  const OwnedCertificate cert;
  const Server server(cert);

  auto refused = Version(server, "127.0.0.1", "");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(net::kCertificateUntrusted)) << refused.error().message;

  auto met = net::FetchCertificate(Context::Background(), "127.0.0.1", server.fake.Port(),
                                   std::chrono::seconds(5));
  ASSERT_TRUE(met) << met.error().message;
  EXPECT_EQ(met->publicKeyPin, PinOf(cert));
  EXPECT_TRUE(net::IsPublicKeyPin(met->publicKeyPin));
  EXPECT_EQ(met->subject, "CN=127.0.0.1");
  EXPECT_EQ(met->issuer, "CN=127.0.0.1");
  EXPECT_TRUE(met->notBefore.ends_with("GMT")) << met->notBefore;
  EXPECT_TRUE(met->notAfter.ends_with("GMT")) << met->notAfter;
  EXPECT_TRUE(met->hostMatches);

  auto shown = test::RunCli(CliAt(server, {"fingerprint"}));
  ASSERT_EQ(shown.code, 0) << shown.err;
  const auto doc = test::Docs(shown.out).at(0);
  EXPECT_EQ(doc["public_key_pin"], PinOf(cert));
  EXPECT_EQ(doc["subject"], "CN=127.0.0.1");
  EXPECT_TRUE(doc["pin_matches"].is_null());

  // A command that meets it says which key it was and how to trust it.
  auto cmd = test::RunCli(CliAt(server, {"version"}));
  EXPECT_EQ(cmd.code, 1);
  EXPECT_NE(cmd.err.find("--pin " + PinOf(cert)), std::string::npos) << cmd.err;
}

TEST(CertificatePin, PinnedKeyIsAcceptedAnotherKeyIsRefusedNamingBoth) {
  const OwnedCertificate cert;
  const OwnedCertificate other;
  const Server server(cert);

  auto accepted = Version(server, "127.0.0.1", PinOf(cert));
  EXPECT_TRUE(accepted) << accepted.error().message;

  auto refused = Version(server, "127.0.0.1", PinOf(other));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(net::kCertificateChanged)) << refused.error().message;
  EXPECT_NE(refused.error().message.find(PinOf(other)), std::string::npos);
  EXPECT_NE(refused.error().message.find(PinOf(cert)), std::string::npos);

  auto cliAccepted = test::RunCli(CliAt(server, {"--pin", PinOf(cert), "version"}));
  EXPECT_EQ(cliAccepted.code, 0) << cliAccepted.err;
  auto cliShown = test::RunCli(CliAt(server, {"--pin", PinOf(other), "fingerprint"}));
  ASSERT_EQ(cliShown.code, 0) << cliShown.err;
  EXPECT_EQ(test::Docs(cliShown.out).at(0)["pin_matches"], false);
  auto cliRefused = test::RunCli(CliAt(server, {"--pin", PinOf(other), "version"}));
  EXPECT_EQ(cliRefused.code, 1);
  EXPECT_NE(cliRefused.err.find(PinOf(cert)), std::string::npos) << cliRefused.err;

  for (const char* bad :
       {"sha256//short=", "AAAA", "sha256//!AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}) {
    EXPECT_EQ(test::RunCli(CliAt(server, {"--pin", bad, "version"})).code, 2) << bad;
  }
  EXPECT_EQ(
      test::RunCli({"--host", "127.0.0.1", "--port", "1", "--pin", PinOf(cert), "version"}).code,
      2);  // a pin without --ssl
}

TEST(CertificatePin, APinDoesNotStandInForTheHostName) {
  // The right key, but a certificate made out to another name, or asked for under another name.
  const OwnedCertificate elsewhere("nas.example");
  const Server named(elsewhere);
  auto otherName = Version(named, "127.0.0.1", PinOf(elsewhere));
  ASSERT_FALSE(otherName);
  EXPECT_TRUE(otherName.error().Is(net::kCertificateUntrusted)) << otherName.error().message;

  const OwnedCertificate cert;
  const Server server(cert);
  auto viaName = Version(server, "localhost", PinOf(cert));
  ASSERT_FALSE(viaName);
  EXPECT_TRUE(viaName.error().Is(net::kCertificateUntrusted)) << viaName.error().message;
  auto met = net::FetchCertificate(Context::Background(), "localhost", server.fake.Port(),
                                   std::chrono::seconds(5));
  ASSERT_TRUE(met) << met.error().message;
  EXPECT_FALSE(met->hostMatches);
}

TEST(CertificatePin, PinSurvivesASaveAndARestart) {
  const OwnedCertificate cert;
  const Server server(cert);
  test::TempStorage storage;
  {
    config::AppConfig cfg;
    config::BackendEntry e;
    e.ID = "domoticz_1";
    e.Name = "Home";
    e.Type = config::kBackendTypeDomoticz;
    e.Enabled = true;
    e.IsActive = true;
    e.Host = "127.0.0.1";
    e.Port = server.fake.Port();
    e.SSL = true;
    e.PinnedPublicKey = PinOf(cert);
    cfg.Backends.push_back(e);
    ASSERT_TRUE(cfg.Save(storage));
  }
  std::ifstream file(config::ConfigPath(storage));
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("\"pinned_public_key\": \"" + PinOf(cert) + "\""), std::string::npos)
      << text.str();

  auto loaded = config::Load(storage);
  ASSERT_FALSE(loaded.error) << loaded.error->message;
  ASSERT_EQ(loaded.config.Backends.size(), 1u);
  EXPECT_EQ(loaded.config.Backends[0].PinnedPublicKey, PinOf(cert));
  auto provider = domoticz::NewProvider(loaded.config.Backends[0]);
  auto version = provider->ServerVersion(Context::Background());
  EXPECT_TRUE(version) << version.error().message;
}

TEST(CertificatePin, PushSocketAcceptsThePinnedKeyOnly) {
  test::FakeWsServer server(test::FakeWsServer::Scheme::WSS);
  const net::WebSocketRequest request{
      "wss://127.0.0.1:" + std::to_string(server.Port()) + "/json", {}, "domoticz"};
  const OwnedCertificate other;
  const std::string right = PinOf(test::ProcessCertificate());

  net::WebSocket unpinned;
  auto untrusted = unpinned.Connect(Context::Background(), request);
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().Is(net::kCertificateUntrusted)) << untrusted.error().message;

  net::WebSocketOptions pinned;
  pinned.pinnedPublicKey = right;
  net::WebSocket good(pinned);
  auto connected = good.Connect(Context::Background(), request);
  EXPECT_TRUE(connected) << connected.error().message;

  pinned.pinnedPublicKey = PinOf(other);
  net::WebSocket wrong(pinned);
  auto changed = wrong.Connect(Context::Background(), request);
  ASSERT_FALSE(changed);
  EXPECT_TRUE(changed.error().Is(net::kCertificateChanged)) << changed.error().message;
  EXPECT_NE(changed.error().message.find(right), std::string::npos) << changed.error().message;
}

}  // namespace
}  // namespace velmo
