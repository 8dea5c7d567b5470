// HTTPS as home servers have it. A key the user accepted (pinned) is the server's identity: it is
// accepted whatever name the certificate is made out to, any other key is refused naming both,
// by the HTTP client, the push socket and velmo-cli alike; a certificate an authority vouches for
// keeps the whole check, name included. The keys of the certificates Domoticz ships, whose
// private halves are public, are recognised and never taken silently. The pin is kept in
// config.json.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "backend/connection_check.h"
#include "backend/domoticz/domoticz_provider.h"
#include "backend/domoticz/published_keys.h"
#include "cli_runner.h"
#include "config/app_config.h"
#include "fingerprint.h"
#include "net/certificate.h"
#include "net/http_client.h"
#include "net/server_trust.h"
#include "net/web_socket.h"
#include "server_backend.h"
#include "support/fake_domoticz.h"
#include "support/fake_ws_server.h"
#include "support/temp_storage.h"
#include "support/test_certificate.h"

namespace velmo {
namespace {

using core::Context;
using test::FakeDomoticz;
using test::FakeWsServer;
using test::OwnedCertificate;
using test::PinOf;

struct Server {
  explicit Server(const test::TestCertificate& cert) : fake(FakeDomoticz::Scheme::HTTPS, 0, &cert) {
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

// The push socket of a WSS server at `host`, with this trust.
core::Result<> PushConnect(const FakeWsServer& server, const std::string& host,
                           net::TrustSettings trust) {
  net::WebSocketOptions options;
  options.tls = std::move(trust);
  net::WebSocket socket(options);
  return socket.Connect(
      Context::WithTimeout(Context::Background(), std::chrono::seconds(5)),
      {"wss://" + host + ":" + std::to_string(server.Port()) + "/json", {}, "domoticz"});
}

std::vector<std::string> CliAt(const Server& s, std::vector<std::string> rest) {
  std::vector<std::string> args{"--host", FakeDomoticz::kHost, "--port",
                                std::to_string(s.fake.Port()), "--ssl"};
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CertificatePin, OneJudgementDecidesEveryCase) {
  const OwnedCertificate own("nas.example");
  const OwnedCertificate other("nas.example");
  const std::string der = test::DerOf(own);
  const struct {
    const char* name;
    net::TrustSettings trust;
    bool vouched;
    const char* host;
    const char* refusal;  // null: accepted
  } cases[] = {
      {"nothing checked", {.skipVerify = true}, false, "10.0.0.2", nullptr},
      {"pinned, another name", {.pinnedKey = PinOf(own)}, false, "10.0.0.2", nullptr},
      {"pinned, another key",
       {.pinnedKey = PinOf(other)},
       true,
       "nas.example",
       net::kCertificateChanged},
      {"no authority", {}, false, "nas.example", net::kCertificateUntrusted},
      {"authority, wrong name", {}, true, "10.0.0.2", net::kCertificateUntrusted},
      {"authority, right name", {}, true, "nas.example", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto verdict = net::JudgeServerCertificate(c.trust, c.host, der, c.vouched, "self-signed");
    if (!c.refusal) {
      EXPECT_TRUE(verdict) << verdict.error().message;
      continue;
    }
    ASSERT_FALSE(verdict);
    EXPECT_TRUE(verdict.error().Is(c.refusal)) << verdict.error().message;
  }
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
  EXPECT_EQ(met->madeOutTo, "127.0.0.1");
  EXPECT_TRUE(met->notBefore.ends_with("GMT")) << met->notBefore;
  EXPECT_TRUE(met->notAfter.ends_with("GMT")) << met->notAfter;
  EXPECT_TRUE(met->hostMatches);

  auto shown = test::RunCli(CliAt(server, {"fingerprint"}));
  ASSERT_EQ(shown.code, 0) << shown.err;
  const auto doc = test::Docs(shown.out).at(0);
  EXPECT_EQ(doc["public_key_pin"], PinOf(cert));
  EXPECT_EQ(doc["subject"], "CN=127.0.0.1");
  EXPECT_TRUE(doc["pin_matches"].is_null());
  EXPECT_EQ(doc["published_key"], false);

  // A command that meets it says which key it was and how to trust it.
  auto cmd = test::RunCli(CliAt(server, {"version"}));
  EXPECT_EQ(cmd.code, 1);
  EXPECT_TRUE(Has(cmd.err, "--cert-key " + PinOf(cert))) << cmd.err;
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
  EXPECT_TRUE(Has(refused.error().message, PinOf(other)));
  EXPECT_TRUE(Has(refused.error().message, PinOf(cert)));

  auto cliAccepted = test::RunCli(CliAt(server, {"--cert-key", PinOf(cert), "version"}));
  EXPECT_EQ(cliAccepted.code, 0) << cliAccepted.err;
  auto cliShown = test::RunCli(CliAt(server, {"--cert-key", PinOf(other), "fingerprint"}));
  ASSERT_EQ(cliShown.code, 0) << cliShown.err;
  EXPECT_EQ(test::Docs(cliShown.out).at(0)["pin_matches"], false);
  auto cliRefused = test::RunCli(CliAt(server, {"--cert-key", PinOf(other), "version"}));
  EXPECT_EQ(cliRefused.code, 1);
  EXPECT_TRUE(Has(cliRefused.err, PinOf(cert))) << cliRefused.err;

  for (const char* bad :
       {"sha256//short=", "AAAA", "sha256//!AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}) {
    EXPECT_EQ(test::RunCli(CliAt(server, {"--cert-key", bad, "version"})).code, 2) << bad;
  }
  EXPECT_EQ(
      test::RunCli({"--host", "127.0.0.1", "--port", "1", "--cert-key", PinOf(cert), "version"})
          .code,
      2);  // a key without --ssl
  // --pin is the alarm PIN of a command, no longer a server key: the message points the way.
  auto oldOption = test::RunCli(CliAt(server, {"--pin", PinOf(cert), "version"}));
  EXPECT_EQ(oldOption.code, 2);
  EXPECT_TRUE(Has(oldOption.err, "--cert-key")) << oldOption.err;
}

TEST(CertificatePin, APinnedKeyIsAcceptedWhateverNameTheCertificateCarries) {
  // A home certificate made out to a name the user never types, reached by its address.
  const OwnedCertificate elsewhere("nas.example");
  const Server named(elsewhere);
  auto unpinned = Version(named, "127.0.0.1", "");
  ASSERT_FALSE(unpinned);
  EXPECT_TRUE(unpinned.error().Is(net::kCertificateUntrusted)) << unpinned.error().message;
  auto pinned = Version(named, "127.0.0.1", PinOf(elsewhere));
  EXPECT_TRUE(pinned) << pinned.error().message;
  auto cli = test::RunCli(CliAt(named, {"--cert-key", PinOf(elsewhere), "version"}));
  EXPECT_EQ(cli.code, 0) << cli.err;

  // The same certificate asked for under another name.
  const OwnedCertificate cert;
  const Server server(cert);
  auto viaName = Version(server, "localhost", PinOf(cert));
  EXPECT_TRUE(viaName) << viaName.error().message;

  // What the question shows: the name it is made out to, not the one asked for.
  auto met =
      core::ReadServerCertificate(FakeDomoticz::kHost, named.fake.Port(), std::chrono::seconds(5));
  ASSERT_TRUE(met) << met.error().message;
  EXPECT_FALSE(met->namesHost);
  EXPECT_EQ(met->madeOutTo, "nas.example");
  EXPECT_EQ(met->key, PinOf(elsewhere));
  EXPECT_FALSE(met->publishedKey);
}

TEST(CertificatePin, PushSocketFollowsTheSameRules) {
  const OwnedCertificate elsewhere("nas.example");
  const OwnedCertificate other;
  FakeWsServer server(FakeWsServer::Scheme::WSS, &elsewhere);

  auto untrusted = PushConnect(server, "127.0.0.1", {});
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().Is(net::kCertificateUntrusted)) << untrusted.error().message;

  auto pinned = PushConnect(server, "127.0.0.1", {.pinnedKey = PinOf(elsewhere)});
  EXPECT_TRUE(pinned) << pinned.error().message;

  auto changed = PushConnect(server, "127.0.0.1", {.pinnedKey = PinOf(other)});
  ASSERT_FALSE(changed);
  EXPECT_TRUE(changed.error().Is(net::kCertificateChanged)) << changed.error().message;
  EXPECT_TRUE(Has(changed.error().message, PinOf(elsewhere))) << changed.error().message;
  EXPECT_TRUE(Has(changed.error().message, PinOf(other))) << changed.error().message;

  EXPECT_TRUE(PushConnect(server, "127.0.0.1", {.skipVerify = true}));
}

TEST(CertificatePin, AnAuthoritysCertificateKeepsTheNameCheck) {
  const OwnedCertificate authority("Velmo Test Authority", nullptr,
                                   OwnedCertificate::Role::Authority);
  const OwnedCertificate right("127.0.0.1", &authority);
  const OwnedCertificate wrong("nas.example", &authority);
  const net::TrustSettings trust{.authoritiesPem = test::PemOf(authority)};

  auto get = [&](const Server& s) {
    const net::HttpClient client({.timeout = std::chrono::seconds(5), .tls = trust});
    return client.Get(Context::Background(), {"https://127.0.0.1:" + std::to_string(s.fake.Port()) +
                                                  "/json.htm?type=command&param=getversion",
                                              {},
                                              std::nullopt});
  };
  const Server good(right);
  auto vouched = get(good);
  ASSERT_TRUE(vouched) << vouched.error().message;
  EXPECT_EQ(vouched->status, 200);

  const Server misnamed(wrong);
  auto refused = get(misnamed);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(net::kCertificateUntrusted)) << refused.error().message;
  EXPECT_TRUE(Has(refused.error().message, "127.0.0.1")) << refused.error().message;

  FakeWsServer goodSocket(FakeWsServer::Scheme::WSS, &right);
  auto socketVouched = PushConnect(goodSocket, "127.0.0.1", trust);
  EXPECT_TRUE(socketVouched) << socketVouched.error().message;
  FakeWsServer misnamedSocket(FakeWsServer::Scheme::WSS, &wrong);
  auto socketRefused = PushConnect(misnamedSocket, "127.0.0.1", trust);
  ASSERT_FALSE(socketRefused);
  EXPECT_TRUE(socketRefused.error().Is(net::kCertificateUntrusted))
      << socketRefused.error().message;
}

TEST(CertificatePin, TheShippedDomoticzKeysAreRecognised) {
  const struct {
    const char* file;
    const char* madeOutTo;
  } shipped[] = {
      {"tls/domoticz-2025.1-default-cert.pem", "domoticz.com"},
      {"tls/domoticz-2015-05-default-cert.pem", "*.domoticz.com"},
      {"tls/domoticz-2015-01-default-cert.pem", "domoticz"},
  };
  std::vector<std::string> keys;
  for (const auto& s : shipped) {
    SCOPED_TRACE(s.file);
    auto met = net::DescribeCertificate(FakeDomoticz::Fixture(s.file), "192.168.1.10");
    ASSERT_TRUE(met) << met.error().message;
    EXPECT_TRUE(domoticz::IsPublishedKey(met->publicKeyPin)) << met->publicKeyPin;
    EXPECT_EQ(met->madeOutTo, s.madeOutTo);
    EXPECT_FALSE(met->hostMatches);
    keys.push_back(met->publicKeyPin);
  }
  EXPECT_EQ(keys.at(0), "sha256//rW7+XCA90E7FGyL0knD/N8pdB67P09hmanmMBHPt5N4=");
  EXPECT_FALSE(domoticz::IsPublishedKey(PinOf(test::ProcessCertificate())));
  EXPECT_FALSE(domoticz::IsPublishedKey(""));

  // Accepted anyway, it is encrypted but not protected; so is a connection checked by nobody.
  const struct {
    bool ssl, skip;
    std::string key;
    core::Protection want;
  } protection[] = {
      {false, false, "", core::Protection::Plain},
      {true, false, "", core::Protection::Verified},
      {true, false, PinOf(test::ProcessCertificate()), core::Protection::Verified},
      {true, false, keys.at(1), core::Protection::Published},
      {true, true, "", core::Protection::Unchecked},
  };
  for (const auto& p : protection) {
    EXPECT_EQ(core::ProtectionOf(p.ssl, p.skip, p.key), p.want) << p.key;
  }
}

TEST(CertificatePin, AServerWithAPublishedKeyIsNamedForWhatItIs) {
  // The test server's own key stands in for the published ones.
  const OwnedCertificate cert("domoticz.com");
  const Server server(cert);
  const std::string key = PinOf(cert);
  const std::string_view published[] = {key};

  auto met = core::ReadServerCertificate(FakeDomoticz::kHost, server.fake.Port(),
                                         std::chrono::seconds(5), published);
  ASSERT_TRUE(met) << met.error().message;
  EXPECT_TRUE(met->publishedKey);
  EXPECT_FALSE(met->namesHost);
  auto plain =
      core::ReadServerCertificate(FakeDomoticz::kHost, server.fake.Port(), std::chrono::seconds(5));
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->publishedKey);

  cli::ServerOptions o;
  o.host = FakeDomoticz::kHost;
  o.port = server.fake.Port();
  o.ssl = true;
  std::ostringstream out, err;
  ASSERT_EQ(cli::PrintFingerprint(o, std::chrono::seconds(5), out, err, published), 0) << err.str();
  EXPECT_EQ(test::Docs(out.str()).at(0)["published_key"], true);

  // Accepting it takes --insecure too, and then that key alone is accepted.
  o.certKey = key;
  auto refused = cli::CheckServerOptions(o, published);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(Has(refused.error().message, "server_cert.pem")) << refused.error().message;
  EXPECT_TRUE(Has(refused.error().message, "--insecure")) << refused.error().message;
  o.insecure = true;
  ASSERT_TRUE(cli::CheckServerOptions(o, published));
  auto provider = cli::MakeServerProvider(o, std::chrono::seconds(5));
  ASSERT_TRUE(provider) << provider.error().message;
  EXPECT_FALSE(provider->provider->ClientOptions().tls.skipVerify);
  EXPECT_EQ(provider->provider->ClientOptions().tls.pinnedKey, key);
  auto version = provider->provider->ServerVersion(Context::Background());
  EXPECT_TRUE(version) << version.error().message;
}

TEST(CertificatePin, FingerprintOfTheShipped2025Certificate) {
  auto met = net::DescribeCertificate(FakeDomoticz::Fixture("tls/domoticz-2025.1-default-cert.pem"),
                                      "127.0.0.1");
  ASSERT_TRUE(met) << met.error().message;
  const auto doc = cli::FingerprintDocument(*met, {"127.0.0.1", 8443, ""});
  EXPECT_EQ(doc["public_key_pin"], "sha256//rW7+XCA90E7FGyL0knD/N8pdB67P09hmanmMBHPt5N4=");
  EXPECT_EQ(doc["published_key"], true);
  EXPECT_EQ(doc["host_matches"], false);
  EXPECT_TRUE(Has(doc["subject"].get<std::string>(), "CN=domoticz.com")) << doc["subject"];
  EXPECT_EQ(doc["not_before"], "May  5 06:15:14 2025 GMT");
  EXPECT_EQ(doc["not_after"], "May  3 06:15:14 2035 GMT");

  // Its key is refused as a --cert-key without --insecure, with the reason and the way out.
  auto cli = test::RunCli({"--host", "127.0.0.1", "--port", "8443", "--ssl", "--cert-key",
                           doc["public_key_pin"].get<std::string>(), "version"});
  EXPECT_EQ(cli.code, 2);
  for (const char* part :
       {"every Domoticz ships", "private key is public", "server_cert.pem", "--insecure"}) {
    EXPECT_TRUE(Has(cli.err, part)) << part << " in " << cli.err;
  }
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
  EXPECT_TRUE(Has(text.str(), "\"pinned_public_key\": \"" + PinOf(cert) + "\"")) << text.str();

  auto loaded = config::Load(storage);
  ASSERT_FALSE(loaded.error) << loaded.error->message;
  ASSERT_EQ(loaded.config.Backends.size(), 1u);
  EXPECT_EQ(loaded.config.Backends[0].PinnedPublicKey, PinOf(cert));
  auto provider = domoticz::NewProvider(loaded.config.Backends[0]);
  auto version = provider->ServerVersion(Context::Background());
  EXPECT_TRUE(version) << version.error().message;
}

}  // namespace
}  // namespace velmo
