/*
 * Turns velmo-cli's server options into something that can reach a Domoticz server.
 * ParseServerOption fills a ServerOptions one argument at a time, and CheckServerOptions judges
 * the finished combination. MakeServerProvider and AddressOf then read the options: either the
 * direct host, port and login, or, with --backend, the entry the desktop application's
 * configuration holds for that ID. Passwords come from a file or VELMO_PASSWORD, never from
 * arguments. VersionDocument shapes the server's version reply for printing.
 */
#include "server_backend.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "config/app_config.h"
#include "config/file_app_storage.h"
#include "net/certificate.h"

namespace velmo::cli {

using core::Result;

core::Result<bool> ParseServerOption(const std::vector<std::string>& args, size_t& i,
                                     ServerOptions& o) {
  const std::string& a = args[i];
  // Moves i onto the value only when one exists, so a trailing "--host" fails without reading past
  // the end.
  auto value = [&]() -> Result<std::string> {
    if (i + 1 >= args.size()) return core::Fail("option " + a + " needs a value");
    return args[++i];
  };
  // "--password=x" is refused as well, so a password cannot reach the process listing by either
  // spelling.
  if (a == "--password" || a.starts_with("--password=")) {
    return core::Fail(
        "passwords are never taken from the command line: set VELMO_PASSWORD or use "
        "--password-file F");
  }
  if (a == "--pin") {
    return core::Fail(
        "--pin is the security PIN of a command (command ID ACTION --pin PIN); the server's "
        "certificate key is --cert-key sha256//KEY");
  }
  if (a == "--cert-key") {
    auto v = value();
    if (!v) return std::unexpected(v.error());
    if (!net::IsPublicKeyPin(*v)) {
      return core::Fail(
          "--cert-key takes sha256// and the base64 SHA-256 of the server's public key");
    }
    o.certKey = *v;
    return true;
  }
  if (a == "--host" || a == "--user" || a == "--password-file" || a == "--backend") {
    auto v = value();
    if (!v) return std::unexpected(v.error());
    // An empty value such as --host "" is refused here; otherwise it would look like an option
    // never given to Direct and CheckServerOptions.
    if (v->empty()) return core::Fail("option " + a + " needs a value");
    (a == "--host"      ? o.host
     : a == "--user"    ? o.user
     : a == "--backend" ? o.backendID
                        : o.passwordFile) = *v;
    return true;
  }
  if (a == "--port") {
    auto v = value();
    if (!v) return std::unexpected(v.error());
    int64_t port = 0;
    // The whole text must be a number from 1 to 65535: "80x" leaves p short of the end, and "0"
    // and "70000" fail the range check.
    auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), port);
    if (ec != std::errc() || p != v->data() + v->size() || port <= 0 || port > 65535) {
      return core::Fail("--port needs a number from 1 to 65535");
    }
    o.port = port;
    return true;
  }
  if (a == "--ssl") {
    o.ssl = true;
    return true;
  }
  if (a == "--insecure") {
    o.insecure = true;
    return true;
  }
  return false;
}

Result<> CheckServerOptions(const ServerOptions& o, std::span<const std::string_view> published) {
  // With --backend, every server detail comes from the configuration, so any direct option is an
  // error rather than an override.
  if (!o.backendID.empty()) {
    if (o.Direct()) {
      return core::Fail(
          "--backend takes the server and its login from the configuration: "
          "drop --host, --port, --user, --ssl, --insecure, --cert-key and --password-file");
    }
    return {};
  }
  if (o.host.empty() || o.port == 0) return core::Fail("a server needs both --host and --port");
  if (!o.certKey.empty() && !o.ssl) return core::Fail("--cert-key needs --ssl");
  const bool isPublished = domoticz::IsPublishedKey(o.certKey, published);
  if (isPublished && !o.insecure) {
    return core::Failf("--cert-key %s is not accepted: %s To connect anyway, add --insecure.",
                       o.certKey, kPublishedKeyExplanation);
  }
  // The three cases: a published key with --insecure passes, a published key without --insecure
  // was refused above, and any other key with --insecure is a contradiction.
  if (!o.certKey.empty() && !isPublished && o.insecure) {
    return core::Fail("choose one: --cert-key or --insecure");
  }
  return {};
}

namespace {

Result<std::string> ReadPasswordFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return core::Failf("cannot read the password file %s", path);
  std::ostringstream s;
  s << in.rdbuf();
  std::string pw = s.str();
  // One trailing line break is the file's, not the password's.
  if (pw.ends_with("\r\n")) {
    pw.resize(pw.size() - 2);
  } else if (pw.ends_with("\n")) {
    pw.pop_back();
  }
  return pw;
}

// The entry as the desktop application loads it, password included.
Result<config::BackendEntry> ConfiguredBackend(const std::string& id) {
  auto where = config::DesktopStorageLocations();
  if (!where) return std::unexpected(where.error());
  config::FileAppStorage app(*where);
  auto loaded = config::Load(app);
  if (loaded.error) return std::unexpected(*loaded.error);
  for (const auto& e : loaded.config.Backends) {
    if (e.ID != id) continue;
    if (e.Type != config::kBackendTypeDomoticz) {
      // Only Domoticz entries can become a provider; an entry with the right ID but another type
      // is an error, not skipped.
      return core::Failf("backend %s: tipo %q non supportato", id, e.Type);
    }
    return e;
  }
  return core::Failf("backend %s non trovato nella configurazione", id);
}

}  // namespace

Result<ServerProvider> MakeServerProvider(const ServerOptions& o, std::chrono::seconds timeout) {
  if (!o.backendID.empty()) {
    auto entry = ConfiguredBackend(o.backendID);
    if (!entry) return std::unexpected(entry.error());
    return ServerProvider{entry->ID, domoticz::NewProvider(*entry)};
  }
  domoticz::Config c;
  c.Host = o.host;
  c.Port = o.port;
  c.Username = o.user;
  c.SSL = o.ssl;
  // With a published key, --insecure only says the user knows: that key alone is accepted.
  c.SkipTLSVerify = o.insecure && o.certKey.empty();
  c.PinnedPublicKey = o.certKey;
  c.Timeout = timeout.count();
  if (!o.passwordFile.empty()) {
    auto pw = ReadPasswordFile(o.passwordFile);
    if (!pw) return std::unexpected(pw.error());
    c.Password = std::move(*pw);
  } else if (const char* env = std::getenv("VELMO_PASSWORD")) {
    c.Password = env;
  }
  return ServerProvider{"domoticz", domoticz::NewProvider(std::move(c))};
}

Result<ServerAddress> AddressOf(const ServerOptions& o) {
  // The port narrows to int without loss, since ParseServerOption only accepts values from 1 to
  // 65535.
  if (o.backendID.empty()) return ServerAddress{o.host, static_cast<int>(o.port), o.certKey};
  auto entry = ConfiguredBackend(o.backendID);
  if (!entry) return std::unexpected(entry.error());
  return ServerAddress{entry->Host, entry->Port, entry->PinnedPublicKey};
}

std::string VersionDocument(const std::string& answer, std::string_view login) {
  auto j = nlohmann::ordered_json::parse(answer, nullptr, false);
  // Text that is not JSON becomes a JSON string, so the output is still one valid document,
  // quoted.
  if (j.is_discarded()) j = answer;
  // "login" is added only to an object; a string or an array is left as it is.
  if (j.is_object() && !login.empty()) j["login"] = std::string(login);
  return j.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace velmo::cli
