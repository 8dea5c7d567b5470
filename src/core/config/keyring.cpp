/*
 * Implements Keyring over libsecret and decides once whether the session's Secret Service can be
 * used. SecretServiceKeyring passes an item's three attributes to libsecret's synchronous store,
 * look-up and clear calls through Secret(), and turns any GError into a failed Result.
 * SystemKeyring probes in order: SessionBusFindable, then OpenSecret, then a real look-up. Only
 * when all three succeed does it hand out the single static keyring, and its answer, null or not,
 * is kept for the life of the process.
 */
#include "keyring.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "config/file_io.h"
#include "config/secret_library.h"
#include "util/log.h"

namespace velmo::config {

using core::Fail;
using core::Result;

namespace {

const SecretSchema* Schema() {
  // The attribute list ends with a null-named entry. Every call below passes the same three
  // attributes in the same order and ends the variable arguments with a typed null pointer.
  static const SecretSchema schema = {"com.velmo.app.BackendPassword",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"backend", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Lets ErrorPtr free the GError on every return path; when no error was set it holds null.
struct ErrorDeleter {
  void operator()(GError* e) const { Secret().error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

std::string Describe(const char* what, const GError* e) {
  std::string text = "keyring: ";
  text += what;
  if (e != nullptr && e->message != nullptr) {
    text += ": ";
    text += e->message;
  }
  return text;
}

class SecretServiceKeyring final : public Keyring {
 public:
  Result<> Store(const KeyringItem& item, std::string_view label,
                 std::string_view secret) override {
    // libsecret takes NUL-terminated strings, so the label and the secret are copied. The secret
    // copy is wiped with Scrub as soon as the call returns, whatever the outcome.
    const std::string labelText(label);
    std::string value(secret);
    GError* raw = nullptr;
    const gboolean ok = Secret().password_store_sync(
        Schema(), SECRET_COLLECTION_DEFAULT, labelText.c_str(), value.c_str(), nullptr, &raw,
        "application", item.application.c_str(), "folder", item.folder.c_str(), "backend",
        item.backend.c_str(), static_cast<const char*>(nullptr));
    Scrub(value);
    ErrorPtr err(raw);
    // A false result and a set error both fail, and the error's message is added when there is
    // one.
    if (!ok || err) return Fail(Describe("scrittura rifiutata", err.get()));
    return {};
  }

  Result<std::optional<std::string>> Lookup(const KeyringItem& item) override {
    GError* raw = nullptr;
    gchar* found = Secret().password_lookup_sync(
        Schema(), nullptr, &raw, "application", item.application.c_str(), "folder",
        item.folder.c_str(), "backend", item.backend.c_str(), static_cast<const char*>(nullptr));
    ErrorPtr err(raw);
    // On error any returned password is freed before failing. No error together with a null result
    // means the item does not exist.
    if (err) {
      if (found != nullptr) Secret().password_free(found);
      return Fail(Describe("lettura fallita", err.get()));
    }
    if (found == nullptr) return std::optional<std::string>();
    std::optional<std::string> out(std::in_place, found);
    Secret().password_free(found);  // wipes the copy libsecret made
    return out;
  }

  Result<> Clear(const KeyringItem& item) override {
    GError* raw = nullptr;
    (void)Secret().password_clear_sync(
        Schema(), nullptr, &raw, "application", item.application.c_str(), "folder",
        item.folder.c_str(), "backend", item.backend.c_str(), static_cast<const char*>(nullptr));
    ErrorPtr err(raw);
    if (err) return Fail(Describe("cancellazione fallita", err.get()));
    return {};
  }
};

}  // namespace

bool SessionBusFindable() {
  // Checks follow GLib's order: an explicit address first, then a bus socket in the runtime
  // folder. Example: XDG_RUNTIME_DIR=/run/user/1000 looks for /run/user/1000/bus.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return true;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR");
      run != nullptr && access((std::string(run) + "/bus").c_str(), F_OK) == 0) {
    return true;
  }
  // Without an X display no last resort is left. With one, each PATH entry is tried for an
  // executable dbus-launch; empty entries are skipped, and an unset PATH falls back to
  // /usr/bin:/bin.
  if (std::getenv("DISPLAY") == nullptr) return false;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    if (!dir.empty() && access((std::string(dir) + "/dbus-launch").c_str(), X_OK) == 0) {
      return true;
    }
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  return false;
}

Keyring* SystemKeyring() {
  static SecretServiceKeyring keyring;
  static Keyring* found = nullptr;
  static std::once_flag probed;
  // call_once makes concurrent first callers wait for a single probe. found is written only inside
  // it, so later reads need no lock.
  std::call_once(probed, [] {
    if (!SessionBusFindable()) {
      core::Logf("keyring non disponibile, password su file cifrati: nessun bus di sessione");
      return;
    }
    if (auto opened = OpenSecret(); !opened) {
      core::Logf("keyring non disponibile, password su file cifrati: %v", opened.error());
      return;
    }
    // A look-up of an item nobody stores: it needs the bus, the service and an answer from it.
    auto r = keyring.Lookup({"com.velmo.app.probe", "", ""});
    if (r) {
      found = &keyring;
    } else {
      core::Logf("keyring non disponibile, password su file cifrati: %v", r.error());
    }
  });
  return found;
}

}  // namespace velmo::config
