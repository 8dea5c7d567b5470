// velmo-cli's Domoticz server options: where the server is, how to log in, and the provider
// they describe. Passwords never come from the command line (it shows in process listings and
// shell history): from VELMO_PASSWORD or a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/domoticz/domoticz_provider.h"
#include "backend/domoticz/published_keys.h"

namespace velmo::cli {

struct ServerOptions {
  std::string host;
  int64_t port = 0;
  std::string user;
  bool ssl = false;
  bool insecure = false;  // accept any certificate (with certKey: a published key)
  std::string certKey;    // accept exactly this server key ("sha256//<base64>")
  std::string passwordFile;
  std::string backendID;  // a backend configured in the desktop application

  bool Given() const { return Direct() || !backendID.empty(); }
  bool Direct() const {
    return !host.empty() || port != 0 || !user.empty() || ssl || insecure || !certKey.empty() ||
           !passwordFile.empty();
  }
};

// A provider and the ID it is registered under.
struct ServerProvider {
  std::string id;
  std::shared_ptr<domoticz::DomoticzProvider> provider;
};

inline constexpr const char* kServerUsage =
    R"(  --host H --port P           a Domoticz server (HTTP unless --ssl)
  --user U                    log in as U (HTTP Basic, or a session login where the server
                              refuses Basic over HTTP); the password is read from the
                              environment variable VELMO_PASSWORD or from --password-file F
  --ssl                       use HTTPS
  --cert-key sha256//KEY      accept exactly this server key (a self-signed certificate),
                              whatever name the certificate is made out to; the command
                              fingerprint shows it. The key of the certificate every
                              Domoticz ships is public: refused unless --insecure is given
  --insecure                  accept any server certificate (anyone in the middle, too)
  --backend ID                a Domoticz backend configured in the desktop application,
                              with its password from the application's secret store
)";

// Takes the server option at args[i], moving i past its value. True when it was one, false when
// args[i] is no server option; an error is a usage message.
[[nodiscard]] core::Result<bool> ParseServerOption(const std::vector<std::string>& args, size_t& i,
                                                   ServerOptions& o);

// A usage message when the options cannot describe a server, or accept a key from `published`
// (whose private half anyone can read) without --insecure; success otherwise.
[[nodiscard]] core::Result<> CheckServerOptions(
    const ServerOptions& o, std::span<const std::string_view> published = domoticz::kPublishedKeys);

// Why a published key protects nothing, and how to end it (for messages).
inline constexpr const char* kPublishedKeyExplanation =
    "it is the key of the certificate every Domoticz ships, and its private key is public: the "
    "connection is encrypted, but anyone on the network can pretend to be the server. To end "
    "that, replace server_cert.pem in the Domoticz folder with a certificate and key of your own.";

// The provider for those options; fails when the password file cannot be read or the
// configured backend cannot be found.
[[nodiscard]] core::Result<ServerProvider> MakeServerProvider(const ServerOptions& o,
                                                              std::chrono::seconds timeout);

// Where the options point: the host and port given, or those of the configured backend.
struct ServerAddress {
  std::string host;
  int port = 0;
  std::string key;  // the key accepted so far, if any
};
[[nodiscard]] core::Result<ServerAddress> AddressOf(const ServerOptions& o);

// The server's version answer as one JSON document (the raw text when it is not JSON); with
// `login` ("none", "basic", "session") an object also gets "login": how the provider logged in.
std::string VersionDocument(const std::string& answer, std::string_view login = {});

}  // namespace velmo::cli
