// The desktop keyring (the freedesktop Secret Service: GNOME Keyring, KWallet, KeePassXC), reached
// through libsecret. One item per backend password, found by the attributes "application" (the
// application identifier), "folder" (the storage folder, so two configurations never share an
// item) and "backend" (the backend's identifier).
//
// Every call is a synchronous D-Bus round trip and may wait for the user to unlock the keyring:
// call from a background thread where one exists.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace velmo::config {

// Where one backend's item lives in the keyring.
struct KeyringItem {
  std::string application;
  std::string folder;
  std::string backend;
};

class Keyring {
 public:
  virtual ~Keyring() = default;
  // Creates or replaces the item; success means the Secret Service confirmed the write.
  [[nodiscard]] virtual core::Result<> Store(const KeyringItem& item, std::string_view label,
                                             std::string_view secret) = 0;
  // nullopt: no such item.
  [[nodiscard]] virtual core::Result<std::optional<std::string>> Lookup(
      const KeyringItem& item) = 0;
  // Deletes the item; no such item is not an error.
  [[nodiscard]] virtual core::Result<> Clear(const KeyringItem& item) = 0;
};

// The session's Secret Service, or nullptr when there is none (no session bus, no service, or
// the service refuses a first look-up). Asked once per process; the answer is kept.
Keyring* SystemKeyring();

// Whether GLib could find a session bus, decided as GLib decides but without its last resort:
// with no address set and no bus in the runtime folder, it starts dbus-launch for an X display (a
// fork of the whole process), which cannot succeed where dbus-launch is not installed.
bool SessionBusFindable();

}  // namespace velmo::config
