// Where backend passwords are kept: the desktop keyring when the session has one, otherwise the
// encrypted files of SecureStore. OpenPasswordStore is the one place that chooses.
//
// With the keyring, a password still found in a file (from a session without a keyring, or from
// an earlier version) moves into the keyring the first time it is read or written: the file is
// removed only once the keyring has confirmed the write, and a file, while it exists, is the
// newest copy. A keyring that refuses a write leaves the password in its file.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "config/app_storage.h"
#include "config/keyring.h"
#include "util/error.h"

namespace velmo::config {

// Set to "file" to keep passwords in the encrypted files even when a keyring is there (the
// tests set it, so that they never touch the developer's keyring).
inline constexpr const char* kSecretBackendEnv = "VELMO_SECRET_BACKEND";

enum class PasswordLocation { kNone, kKeyring, kFile };

// "keyring", "encrypted_file", or "none".
std::string_view PasswordLocationName(PasswordLocation where);

// Name of the secret that holds a backend's password.
std::string BackendPasswordSecret(std::string_view id);

class PasswordStore {
 public:
  virtual ~PasswordStore() = default;
  // An unknown backend reads as empty text without error.
  [[nodiscard]] virtual core::Result<std::string> Get(std::string_view backendID) = 0;
  [[nodiscard]] virtual core::Result<> Set(std::string_view backendID,
                                           std::string_view password) = 0;
  // Deletes every copy; failures are logged, not returned.
  virtual void Remove(std::string_view backendID) = 0;
  // Where the password is now; never reads it out.
  virtual PasswordLocation Where(std::string_view backendID) = 0;
};

// The keyring when there is one and kSecretBackendEnv does not say "file"; otherwise the files.
// The first call in a process may wait on the session bus (see SystemKeyring).
std::unique_ptr<PasswordStore> OpenPasswordStore(AppStorage& app);

// Starts the search for the keyring that OpenPasswordStore makes at its first call (a D-Bus round
// trip; without a session bus, the search for one) on a thread of its own, so that it runs while
// the caller starts up; OpenPasswordStore waits for what is left of it. Join the thread before
// leaving main(). Nothing is searched for when kSecretBackendEnv says "file".
std::thread LookForKeyring();

// The two stores, for callers that must choose themselves (tests).
std::unique_ptr<PasswordStore> NewFilePasswordStore(AppStorage& app);
std::unique_ptr<PasswordStore> NewKeyringPasswordStore(AppStorage& app, Keyring& keyring);

}  // namespace velmo::config
