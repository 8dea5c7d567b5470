/*
 * Tests a connection with form values through a throwaway Domoticz provider, reads a server's
 * certificate over TLS without judging it, and ranks how well a configured connection is
 * protected. TestConnection runs one Connect bounded by a single context and maps the provider's
 * login method onto TestLogin. ReadServerCertificate copies the fetched certificate's fields and
 * marks its key when it is in a list of keys whose private half is public.
 */
#include "backend/connection_check.h"

#include "backend/domoticz/domoticz_provider.h"
#include "backend/domoticz/published_keys.h"
#include "net/certificate.h"
#include "util/context.h"

namespace velmo::core {

Result<TestLogin> TestConnection(const ServerSettings& server, std::chrono::seconds timeout) {
  domoticz::Config c;
  c.Host = server.host;
  c.Port = server.port;
  c.Username = server.username;
  c.Password = server.password;
  c.SSL = server.ssl;
  c.SkipTLSVerify = server.skipVerify;
  // A pin is passed only over HTTPS, so one left from an earlier HTTPS setup is dropped for plain
  // HTTP.
  c.PinnedPublicKey = server.ssl ? server.pinnedKey : std::string();
  // The same duration bounds each request (here in whole seconds, e.g. 10s gives 10) and the whole
  // test through the context.
  c.Timeout = timeout.count();
  auto provider = domoticz::NewProvider(std::move(c));
  const auto ctx = Context::WithTimeout(Context::Background(), timeout);
  if (auto r = provider->Connect(ctx); !r) return std::unexpected(std::move(r.error()));
  switch (provider->LoginMethod()) {
    case domoticz::LoginWay::Basic:
      return TestLogin::Basic;
    case domoticz::LoginWay::Session:
      return TestLogin::Session;
    case domoticz::LoginWay::None:
      break;
  }
  // Reached for LoginWay::None and for any value the switch does not list.
  return TestLogin::None;
}

bool StoppedByCertificate(const Error& e) {
  return e.Is(net::kCertificateUntrusted) || e.Is(net::kCertificateChanged);
}

Result<ServerCertificate> ReadServerCertificate(const std::string& host, int port,
                                                std::chrono::milliseconds timeout) {
  // Without an explicit list, the keys Domoticz ships are the published ones.
  return ReadServerCertificate(host, port, timeout, domoticz::kPublishedKeys);
}

Result<ServerCertificate> ReadServerCertificate(const std::string& host, int port,
                                                std::chrono::milliseconds timeout,
                                                std::span<const std::string_view> published) {
  const auto ctx = Context::WithTimeout(Context::Background(), timeout);
  auto met = net::FetchCertificate(ctx, host, port, timeout);
  if (!met) return std::unexpected(std::move(met.error()));
  return ServerCertificate{.subject = met->subject,
                           .issuer = met->issuer,
                           .notBefore = met->notBefore,
                           .notAfter = met->notAfter,
                           .key = met->publicKeyPin,
                           .madeOutTo = met->madeOutTo,
                           .namesHost = met->hostMatches,
                           .publishedKey = domoticz::IsPublishedKey(met->publicKeyPin, published)};
}

// Checks run in order: with ssl and skipVerify both set, a published pin still gives Unchecked.
Protection ProtectionOf(bool ssl, bool skipVerify, std::string_view pinnedKey) {
  if (!ssl) return Protection::Plain;
  if (skipVerify) return Protection::Unchecked;
  if (domoticz::IsPublishedKey(pinnedKey)) return Protection::Published;
  return Protection::Verified;
}

}  // namespace velmo::core
