/*
 * Each secret lives in its own file, sealed with AES-256-GCM under a key hashed once at
 * construction. SetSecret seals into one buffer laid out as nonce, ciphertext and tag, and hands
 * it to WriteFileReplacing. GetSecret reads that file and decrypts it. When the file is absent,
 * GetSecret falls back to the legacy Base64 preference, and that fallback rewrites the secret as a
 * file and drops the preference. keyReady_ gates every encrypt and decrypt, and the destructor
 * wipes the key.
 */
#include "secure_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <optional>

#include "config/file_io.h"
#include "util/log.h"
#include "util/text.h"

#ifndef VELMO_SECRET_KEY_SUFFIX
#error "VELMO_SECRET_KEY_SUFFIX must be defined by the build"
#endif

namespace velmo::config {

using core::Fail;
using core::Logf;
using core::Result;

namespace {

// These sizes fix the file layout: n plaintext bytes make a file of 12 + n + 16 bytes, so a
// 10-byte password gives 38 bytes.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr const char* kLegacyPrefix = "secure.";

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// Views a string's buffer as OpenSSL's unsigned bytes, starting offset bytes in, so the nonce,
// ciphertext and tag regions of one buffer are addressed in place.
unsigned char* Bytes(std::string& s, size_t offset = 0) {
  return reinterpret_cast<unsigned char*>(s.data()) + offset;
}
const unsigned char* Bytes(std::string_view s, size_t offset = 0) {
  return reinterpret_cast<const unsigned char*>(s.data()) + offset;
}

}  // namespace

std::string_view SecretKeySuffix() {
  return VELMO_SECRET_KEY_SUFFIX;
}

// The key is SHA-256 of UniqueID followed by the suffix. keyReady_ stays false if the digest fails
// or yields other than 32 bytes, and every later seal or open then fails.
SecureStore::SecureStore(AppStorage& app) : app_(app) {
  std::string material = app.UniqueID();
  material += SecretKeySuffix();
  unsigned int len = 0;
  keyReady_ =
      EVP_Digest(material.data(), material.size(), key_.data(), &len, EVP_sha256(), nullptr) == 1 &&
      len == key_.size();
  Scrub(material);
}

SecureStore::~SecureStore() {
  OPENSSL_cleanse(key_.data(), key_.size());
}

// Each unsafe character becomes '_', so "a.b" and "a_b" map to the same file, sec_a_b.dat.
std::string SecureStore::sanitizeKey(std::string_view name) {
  std::string file = "sec_";
  for (char c : name) {
    const bool unsafe = c == '.' || c == '/' || c == '\\' || c == ':' || c == ' ';
    file.push_back(unsafe ? '_' : c);
  }
  file += ".dat";
  return file;
}

std::string SecureStore::secretPath(std::string_view name) const {
  return (std::filesystem::path(app_.StorageDir()) / sanitizeKey(name)).string();
}

Result<> SecureStore::SetSecret(std::string_view name, std::string_view value) {
  if (!keyReady_) return Fail("SecureStore: chiave non disponibile");
  // Lengths go to OpenSSL as int, so the plaintext may be at most INT_MAX minus the 28 bytes of
  // nonce and tag.
  if (value.size() > static_cast<size_t>(INT_MAX) - kNonceSize - kTagSize) {
    return Fail("SecureStore: segreto troppo lungo");
  }
  std::string sealed(kNonceSize + value.size() + kTagSize, '\0');
  if (RAND_bytes(Bytes(sealed), static_cast<int>(kNonceSize)) != 1) {
    return Fail("SecureStore: generazione nonce fallita");
  }
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int tail = 0;
  // The steps short-circuit on the first failure. The IV length is set before the key and nonce
  // are given, and an empty value skips the update call. len + tail must equal the plaintext
  // length before the tag is written at offset 12 + size.
  const bool sealedOk =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key_.data(), Bytes(sealed)) == 1 &&
      (value.empty() || EVP_EncryptUpdate(ctx.get(), Bytes(sealed, kNonceSize), &len, Bytes(value),
                                          static_cast<int>(value.size())) == 1) &&
      EVP_EncryptFinal_ex(ctx.get(), Bytes(sealed, kNonceSize + static_cast<size_t>(len)), &tail) ==
          1 &&
      static_cast<size_t>(len + tail) == value.size() &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                          Bytes(sealed, kNonceSize + value.size())) == 1;
  if (!sealedOk) return Fail("SecureStore: cifratura fallita");
  return WriteFileReplacing(secretPath(name), sealed, 0600);
}

Result<std::string> SecureStore::GetSecret(std::string_view name) {
  FileContents file = ReadWholeFile(secretPath(name));
  // A missing file is no error: the legacy preference is tried next, and it too reads as empty
  // text when absent.
  if (file.status == ReadStatus::kNotFound) return migrateFromPreferences(name);
  if (file.status != ReadStatus::kOk) return Fail(std::move(file.error));
  // An empty file reads as empty text rather than as a corrupt secret.
  if (file.data.empty()) return std::string();
  return decrypt(file.data);
}

void SecureStore::RemoveSecret(std::string_view name) {
  const std::string path = secretPath(name);
  (void)::unlink(path.c_str());
  (void)::unlink((path + ".tmp").c_str());
  // Clearing the preference too keeps the next GetSecret, finding no file, from migrating the old
  // value back.
  app_.RemovePreference(kLegacyPrefix + std::string(name));
}

bool SecureStore::HasSecret(std::string_view name) const {
  std::error_code ec;
  // This checks existence only, so an undecryptable file still counts. An error from exists()
  // lands in ec and reads as false.
  return std::filesystem::exists(secretPath(name), ec) ||
         !app_.Preference(kLegacyPrefix + std::string(name)).empty();
}

Result<std::string> SecureStore::decrypt(std::string_view bytes) const {
  if (!keyReady_) return Fail("SecureStore: chiave non disponibile");
  // Data shorter than a nonce is reported as corrupt. Data with a nonce but not a full tag gets
  // the same authentication message as a wrong key.
  if (bytes.size() < kNonceSize) return Fail(kErrCorruptSecret);
  if (bytes.size() < kNonceSize + kTagSize || bytes.size() > static_cast<size_t>(INT_MAX)) {
    return Fail(kErrSecretAuth);
  }
  // Example: a 38-byte file gives n = 38 - 12 - 16 = 10 plaintext bytes, and its last 16 bytes are
  // the tag.
  const size_t n = bytes.size() - kNonceSize - kTagSize;
  std::string plain(n, '\0');
  // The tag is handed over as a mutable buffer, as the cipher's control call wants one.
  std::string tag(bytes.substr(kNonceSize + n));
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int tail = 0;
  // The tag is set before DecryptFinal, where GCM checks it; a mismatch fails there, and no
  // plaintext is returned.
  const bool opened =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key_.data(), Bytes(bytes)) == 1 &&
      (n == 0 || EVP_DecryptUpdate(ctx.get(), Bytes(plain), &len, Bytes(bytes, kNonceSize),
                                   static_cast<int>(n)) == 1) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), Bytes(plain, static_cast<size_t>(len)), &tail) == 1 &&
      static_cast<size_t>(len + tail) == n;
  if (!opened) {
    Scrub(plain);
    return Fail(kErrSecretAuth);
  }
  return plain;
}

// A legacy value that fails to decode or decrypt is dropped for good and reads as empty. A
// decrypted one is returned even when writing its file fails.
Result<std::string> SecureStore::migrateFromPreferences(std::string_view name) {
  const std::string pref = kLegacyPrefix + std::string(name);
  const std::string encoded = app_.Preference(pref);
  if (encoded.empty()) return std::string();
  const auto raw = core::DecodeBase64(encoded);
  if (!raw) {
    app_.RemovePreference(pref);
    return std::string();
  }
  auto plain = decrypt(*raw);
  if (!plain) {
    app_.RemovePreference(pref);
    return std::string();
  }
  if (auto r = SetSecret(name, *plain); !r) {
    // The preference stays, so the next read tries again.
    Logf("SecureStore: migrazione fallita per %s : %v", name, r.error());
  } else {
    app_.RemovePreference(pref);
    Logf("SecureStore: migrato segreto su file: %s", name);
  }
  return plain;
}

}  // namespace velmo::config
