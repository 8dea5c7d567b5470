// What the screens ask of a server besides its devices: a connection test with values not saved
// yet, the certificate it shows over HTTPS, and how well a connection to it is protected. Plain
// data: nothing above the core needs a transport or a provider for these.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "util/error.h"

namespace velmo::core {

// A server as a form describes it.
struct ServerSettings {
  std::string host;
  int port = 0;
  std::string username;  // empty: no login
  std::string password;
  bool ssl = false;
  bool skipVerify = false;
  std::string pinnedKey{};  // the key the user accepted, if any
};

// How the server took the requests of a test that went through.
enum class TestLogin { None, Basic, Session };

// Connects a provider of its own (registered nowhere: the running backends are untouched) with
// these values, `timeout` for each request and for the whole, and tells how it logged in.
// Blocks: run it on a worker.
[[nodiscard]] Result<TestLogin> TestConnection(const ServerSettings& server,
                                               std::chrono::seconds timeout);

// True when the server's certificate stopped a connection (one nobody vouches for, or a key
// other than the one accepted): the user may look at it and decide.
bool StoppedByCertificate(const Error& e);

// The certificate a server shows, described for the user.
struct ServerCertificate {
  std::string subject;
  std::string issuer;
  std::string notBefore;  // e.g. "Dec 15 14:00:00 2026 GMT"
  std::string notAfter;
  std::string key;            // "sha256//<base64>": what accepting it pins
  std::string madeOutTo;      // the names it is made out to ("domoticz.com")
  bool namesHost = false;     // one of them is the address asked for
  bool publishedKey = false;  // its private key is public: the certificate Domoticz ships
};

// How long reading a certificate for the user may take.
inline constexpr std::chrono::seconds kCertificateReadTimeout{10};

// Opens a TLS connection to `host`:`port`, judging nothing, and describes the certificate shown.
// A key whose private half is published (the certificates Domoticz ships, or `published`) is
// marked. Blocks.
[[nodiscard]] Result<ServerCertificate> ReadServerCertificate(
    const std::string& host, int port, std::chrono::milliseconds timeout = kCertificateReadTimeout);
[[nodiscard]] Result<ServerCertificate> ReadServerCertificate(
    const std::string& host, int port, std::chrono::milliseconds timeout,
    std::span<const std::string_view> published);

// How well a configured connection is protected, for the words shown about it.
enum class Protection {
  Plain,      // HTTP
  Verified,   // HTTPS, with an authority's word or the server's own key accepted by the user
  Published,  // HTTPS with an accepted key whose private half is public: not protected
  Unchecked,  // HTTPS without any check of the certificate: not protected
};
Protection ProtectionOf(bool ssl, bool skipVerify, std::string_view pinnedKey);
inline bool IsProtected(Protection p) {
  return p != Protection::Published && p != Protection::Unchecked;
}

}  // namespace velmo::core
