// Small secrets (the backend passwords) kept encrypted on disk, one file per secret, beside
// config.json: "sec_" + sanitised name + ".dat" holding nonce (12) || AES-256-GCM ciphertext ||
// tag (16). The key is SHA-256 of the application identifier followed by the build's key suffix
// (VELMO_SECRET_KEY_SUFFIX), which binds the files to this application.
//
// Earlier versions kept the same bytes, Base64-encoded, in the preference "secure." + name; such
// a secret moves into its file the first time it is read.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "config/app_storage.h"
#include "util/error.h"

namespace velmo::config {

// Message of a stored secret too short to hold a nonce.
inline constexpr const char* kErrCorruptSecret = "dati cifrati corrotti o incompleti";
// Message of a stored secret that fails authentication (wrong key, altered or truncated data).
inline constexpr const char* kErrSecretAuth = "cipher: message authentication failed";

class SecureStore {
 public:
  // Derives the key; touches no file. Cheap: create one wherever a secret is needed.
  explicit SecureStore(AppStorage& app);
  ~SecureStore();
  SecureStore(const SecureStore&) = delete;
  SecureStore& operator=(const SecureStore&) = delete;

  // Encrypts and writes the secret's file (through a ".tmp" file with mode 0600 and a rename).
  [[nodiscard]] core::Result<> SetSecret(std::string_view name, std::string_view value);
  // Reads and decrypts; an unknown secret reads as empty text without error.
  [[nodiscard]] core::Result<std::string> GetSecret(std::string_view name);
  // Deletes the file, its temporary file and the legacy preference; ignores every failure.
  void RemoveSecret(std::string_view name);
  // A file or a legacy preference holds this secret (readable or not).
  [[nodiscard]] bool HasSecret(std::string_view name) const;

 private:
  // "sec_" + name with . / \ : and space replaced by "_" + ".dat".
  static std::string sanitizeKey(std::string_view name);
  std::string secretPath(std::string_view name) const;
  core::Result<std::string> decrypt(std::string_view bytes) const;
  core::Result<std::string> migrateFromPreferences(std::string_view name);

  AppStorage& app_;
  std::array<unsigned char, 32> key_{};
  bool keyReady_ = false;
};

// The key-derivation suffix this build uses.
std::string_view SecretKeySuffix();

}  // namespace velmo::config
