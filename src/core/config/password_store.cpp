/*
 * Keeps backend passwords either in the keyring or in encrypted files through SecureStore, under
 * the name BackendPasswordSecret gives. OpenPasswordStore picks the file store when the
 * environment asks for files or no keyring was found. The keyring store falls back to a file copy
 * whenever a keyring write fails and moves that copy into the keyring on a later read. While a
 * file copy exists it wins over the keyring item.
 */
#include "password_store.h"

#include <cstdlib>
#include <string>

#include "config/file_io.h"
#include "config/secure_store.h"
#include "util/log.h"

namespace velmo::config {

// Example: id "home" gives "backend.home.password".
std::string BackendPasswordSecret(std::string_view id) {
  std::string name = "backend.";
  name += id;
  name += ".password";
  return name;
}

using core::Logf;
using core::Result;

namespace {

class FilePasswordStore final : public PasswordStore {
 public:
  explicit FilePasswordStore(AppStorage& app) : files_(app) {}

  Result<std::string> Get(std::string_view id) override {
    return files_.GetSecret(BackendPasswordSecret(id));
  }
  Result<> Set(std::string_view id, std::string_view password) override {
    return files_.SetSecret(BackendPasswordSecret(id), password);
  }
  void Remove(std::string_view id) override { files_.RemoveSecret(BackendPasswordSecret(id)); }
  PasswordLocation Where(std::string_view id) override {
    return files_.HasSecret(BackendPasswordSecret(id)) ? PasswordLocation::kFile
                                                       : PasswordLocation::kNone;
  }

 private:
  SecureStore files_;
};

class KeyringPasswordStore final : public PasswordStore {
 public:
  KeyringPasswordStore(AppStorage& app, Keyring& keyring)
      : app_(app), keyring_(keyring), files_(app) {}

  Result<std::string> Get(std::string_view id) override {
    const std::string name = BackendPasswordSecret(id);
    // With no file copy the keyring decides, and a missing item reads as an empty password rather
    // than an error.
    if (!files_.HasSecret(name)) {
      auto found = keyring_.Lookup(item(id));
      if (!found) return std::unexpected(std::move(found.error()));
      return found->value_or(std::string());
    }
    // The file is the newest copy: a damaged one fails here and stays for the user to replace.
    auto password = files_.GetSecret(name);
    // Errors and empty passwords are returned as they are, with no attempt to move them.
    if (!password || password->empty()) return password;
    if (auto moved = keyring_.Store(item(id), label(id), *password); !moved) {
      Logf("PasswordStore: password di %s resta su file: %v", id, moved.error());
    } else {
      // The file copy is removed only after the keyring confirmed the write, so a failure leaves
      // one copy in place.
      files_.RemoveSecret(name);
      Logf("PasswordStore: password di %s spostata nel keyring", id);
    }
    return password;
  }

  Result<> Set(std::string_view id, std::string_view password) override {
    const std::string name = BackendPasswordSecret(id);
    auto stored = keyring_.Store(item(id), label(id), password);
    if (stored) {
      // Get and Where prefer the file, so a stale file copy left here would hide the new keyring
      // password.
      files_.RemoveSecret(name);
      return {};
    }
    // Kept on file rather than lost; the next read or write tries the keyring again.
    Logf("PasswordStore: keyring non scrivibile per %s, uso il file: %v", id, stored.error());
    if (auto r = files_.SetSecret(name, password); !r) return r;
    // The file now wins over an older keyring item; removing that item is only tidying.
    (void)keyring_.Clear(item(id));
    return {};
  }

  void Remove(std::string_view id) override {
    files_.RemoveSecret(BackendPasswordSecret(id));
    if (auto r = keyring_.Clear(item(id)); !r) {
      Logf("PasswordStore: impossibile cancellare dal keyring la password di %s : %v", id,
           r.error());
    }
  }

  PasswordLocation Where(std::string_view id) override {
    if (files_.HasSecret(BackendPasswordSecret(id))) return PasswordLocation::kFile;
    auto found = keyring_.Lookup(item(id));
    // Look-up errors count as kNone. Only presence matters, so the fetched password is wiped at
    // once.
    if (!found || !found->has_value()) return PasswordLocation::kNone;
    Scrub(**found);
    return PasswordLocation::kKeyring;
  }

 private:
  KeyringItem item(std::string_view id) const {
    // The storage folder is part of the item, so two storage folders keep separate passwords for
    // the same backend id.
    return {app_.UniqueID(), app_.StorageDir(), std::string(id)};
  }
  static std::string label(std::string_view id) {
    std::string text = "Velmo: password del backend ";
    text += id;
    return text;
  }

  AppStorage& app_;
  Keyring& keyring_;
  SecureStore files_;
};

}  // namespace

std::string_view PasswordLocationName(PasswordLocation where) {
  switch (where) {
    case PasswordLocation::kKeyring:
      return "keyring";
    case PasswordLocation::kFile:
      return "encrypted_file";
    case PasswordLocation::kNone:
      break;
  }
  return "none";
}

std::unique_ptr<PasswordStore> NewFilePasswordStore(AppStorage& app) {
  return std::make_unique<FilePasswordStore>(app);
}

std::unique_ptr<PasswordStore> NewKeyringPasswordStore(AppStorage& app, Keyring& keyring) {
  return std::make_unique<KeyringPasswordStore>(app, keyring);
}

namespace {

bool FilesChosen() {
  const char* choice = std::getenv(kSecretBackendEnv);
  // Only the exact value "file" forces files; any other value is ignored.
  return choice != nullptr && std::string_view(choice) == "file";
}

}  // namespace

std::unique_ptr<PasswordStore> OpenPasswordStore(AppStorage& app) {
  if (FilesChosen()) return NewFilePasswordStore(app);
  // SystemKeyring may block on its first call while it probes D-Bus.
  if (Keyring* keyring = SystemKeyring()) return NewKeyringPasswordStore(app, *keyring);
  return NewFilePasswordStore(app);
}

std::thread LookForKeyring() {
  // Returns an empty, unjoinable thread when files are forced. Otherwise the caller gets a running
  // thread that fills SystemKeyring's kept answer early, and it must join or detach that thread
  // before destroying it.
  if (FilesChosen()) return {};
  return std::thread([] { (void)SystemKeyring(); });
}

}  // namespace velmo::config
