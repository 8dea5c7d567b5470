/*
 * Checks that SecureStore keeps each named secret as its own encrypted file in the app's storage
 * folder, and that the file can be read back. Each file holds a 12-byte nonce, then AES-256-GCM
 * ciphertext, then a 16-byte tag. The key is the SHA-256 of the application identifier followed by
 * the build's suffix. OpenIndependently decrypts files with OpenSSL alone, so the layout is tested
 * apart from the store's own code. Other tests cover damaged files, how names map to file names,
 * moving legacy Base64 preferences into files, and writes that go through a ".tmp" file beside the
 * target.
 */
#include "config/secure_store.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>

#include "support/bytes.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_storage.h"

namespace {

using velmo::config::SecureStore;
using velmo::test::Base64;
using velmo::test::LogCapture;
using velmo::test::ReadFile;
using velmo::test::TempStorage;
using velmo::test::WriteFile;
namespace fs = std::filesystem;

// The name and its file show the mapping: the prefix "sec_", each '.' turned to '_', and the
// ending ".dat".
constexpr const char* kName = "backend.domoticz_1.password";
constexpr const char* kFile = "sec_backend_domoticz_1_password.dat";
// The suffix a default build uses; tests that rely on fixtures skip when the build uses another
// one.
constexpr const char* kDefaultSuffix = ":velmo-store-v01";

// File names only, in a sorted set, so folder contents compare directly.
std::set<std::string> FilesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

// Opens a stored file with OpenSSL directly, deriving the key the documented way, so that the
// file layout and the key derivation are checked independently of the store's own code.
std::optional<std::string> OpenIndependently(const std::string& bytes, const std::string& id) {
  // The key is the SHA-256 of the id followed by the build's suffix: 32 bytes.
  const std::string material = id + VELMO_SECRET_KEY_SUFFIX;
  unsigned char key[32];
  unsigned int keyLen = 0;
  EVP_Digest(material.data(), material.size(), key, &keyLen, EVP_sha256(), nullptr);
  // Fewer than 28 bytes cannot hold the 12-byte nonce and the 16-byte tag.
  if (bytes.size() < 28) return std::nullopt;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  // The ciphertext length: the total minus nonce and tag.
  const int n = static_cast<int>(bytes.size()) - 28;
  std::string plain(static_cast<size_t>(n), '\0');
  std::string tag = bytes.substr(bytes.size() - 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0, tail = 0;
  // The first 12 bytes are the IV, and the ciphertext starts at byte 12. The tag must be set
  // before Final, which fails on a mismatch, so any changed byte gives nullopt.
  const bool ok =
      EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, b) == 1 &&
      EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, b + 12, n) ==
          1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return plain;
}

TEST(SecureStore, RoundTripWithAFreshNonceOnEveryWrite) {
  TempStorage app;
  const std::string value = "pässwörd: \"quoted\"";
  ASSERT_TRUE(SecureStore(app).SetSecret(kName, value));
  const std::string first = ReadFile(app.Path(kFile));
  // GCM ciphertext is as long as the plaintext, so the file is the value's UTF-8 byte count plus
  // 28.
  EXPECT_EQ(first.size(), value.size() + 28);
  EXPECT_EQ(OpenIndependently(first, app.UniqueID()), value);
  struct stat st {};
  ASSERT_EQ(::stat(app.Path(kFile).c_str(), &st), 0);
  // Readable and writable by the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  SecureStore store(app);
  ASSERT_TRUE(store.SetSecret(kName, value));
  const std::string second = ReadFile(app.Path(kFile));
  EXPECT_EQ(second.size(), first.size());
  EXPECT_NE(second, first);
  // Writing the same value twice gives different files, because the first 12 bytes, the nonce,
  // change.
  EXPECT_NE(second.substr(0, 12), first.substr(0, 12));
  EXPECT_EQ(store.GetSecret(kName), value);
  // No ".tmp" or other file is left behind.
  EXPECT_EQ(FilesIn(app.StorageDir()), std::set<std::string>{kFile});
}

TEST(SecureStore, EmptySecretAndEmptyFileReadAsEmpty) {
  TempStorage app;
  SecureStore store(app);
  ASSERT_TRUE(store.SetSecret(kName, ""));
  // An empty secret still takes 28 bytes: nonce and tag.
  EXPECT_EQ(fs::file_size(app.Path(kFile)), 28u);
  EXPECT_EQ(store.GetSecret(kName), "");
  WriteFile(app.Path(kFile), "");
  // A zero-length file reads as empty, not as damage.
  EXPECT_EQ(store.GetSecret(kName), "");
  // Never stored at all: empty, no error.
  EXPECT_EQ(store.GetSecret("backend.other.password"), "");
}

TEST(SecureStore, DamagedFilesFailAndStayInPlace) {
  TempStorage app;
  SecureStore store(app);
  // 1 to 11 bytes cannot even hold the nonce and get their own message.
  for (size_t n = 1; n <= 11; ++n) {
    WriteFile(app.Path(kFile), std::string(n, 'x'));
    auto r = store.GetSecret(kName);
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().message, "dati cifrati corrotti o incompleti") << n;
  }
  // 12 to 27 bytes hold a nonce but no full tag, and give the same error as a failed tag check.
  for (size_t n = 12; n <= 27; ++n) {
    WriteFile(app.Path(kFile), std::string(n, 'x'));
    auto r = store.GetSecret(kName);
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().message, velmo::config::kErrSecretAuth) << n;
  }

  ASSERT_TRUE(store.SetSecret(kName, "abc"));
  const std::string good = ReadFile(app.Path(kFile));
  // Flipping the low bit of each byte in turn, in the nonce, the ciphertext or the tag, must fail
  // the check.
  for (size_t i = 0; i < good.size(); ++i) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    WriteFile(app.Path(kFile), bad);
    auto r = store.GetSecret(kName);
    ASSERT_FALSE(r) << "byte " << i;
    EXPECT_EQ(r.error().message, velmo::config::kErrSecretAuth);
  }
  // A failed read leaves the file where it was.
  EXPECT_TRUE(fs::exists(app.Path(kFile)));

  fs::remove(app.Path(kFile));
  // A directory under the file's name.
  fs::create_directory(app.Path(kFile));
  EXPECT_FALSE(store.GetSecret(kName));  // a read error other than "missing"
}

TEST(SecureStore, SecretsAreBoundToTheApplicationIdentifier) {
  TempStorage app;
  ASSERT_TRUE(SecureStore(app).SetSecret(kName, "mine"));
  TempStorage other(app, "com.other.app");
  // The same file read under a different application identifier fails the check, since the key
  // comes from the id.
  auto r = SecureStore(other).GetSecret(kName);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, velmo::config::kErrSecretAuth);
}

TEST(SecureStore, FilesWrittenWithTheDefaultKeySuffixStayReadable) {
  // The fixture was written with the default suffix, so any other suffix could not open it.
  if (velmo::config::SecretKeySuffix() != kDefaultSuffix) {
    GTEST_SKIP() << "built with a custom VELMO_SECRET_KEY_SUFFIX";
  }
  TempStorage app;
  fs::copy_file(fs::path(VELMO_FIXTURES_DIR) / "config" / kFile, app.Path(kFile));
  EXPECT_EQ(SecureStore(app).GetSecret(kName), "Pässwörd 123!");
}

TEST(SecureStore, NamesNeverLeaveTheStorageFolder) {
  // Every character other than letters, digits, '-' and '_' becomes '_'; "../../" turns into six
  // underscores.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../../etc/passwd", "sec_______etc_passwd.dat"},
      {"a/b\\c:d e.f", "sec_a_b_c_d_e_f.dat"},
      {"..", "sec___.dat"},
      {"/abs", "sec__abs.dat"},
      {"C:\\Users\\x", "sec_C__Users_x.dat"},
      {"ok-Name_1", "sec_ok-Name_1.dat"},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    // The storage folder inside a private one, so that nothing else writes beside it.
    TempStorage parent;
    std::unique_ptr<TempStorage> inner;
    {
      // TMPDIR points into parent only while inner is built, so the storage folder lies inside
      // parent.
      velmo::test::ScopedEnv tmp({{"TMPDIR", parent.StorageDir()}});
      inner = std::make_unique<TempStorage>();
    }
    TempStorage& app = *inner;
    // What lies beside the storage folder before the write, to show nothing is written outside it.
    const auto outside = FilesIn(fs::path(app.StorageDir()).parent_path());
    SecureStore store(app);
    ASSERT_TRUE(store.SetSecret(name, "v"));
    EXPECT_EQ(FilesIn(app.StorageDir()), std::set<std::string>{file});
    EXPECT_TRUE(fs::is_regular_file(app.Path(file)));
    EXPECT_EQ(FilesIn(fs::path(app.StorageDir()).parent_path()), outside);
    EXPECT_EQ(store.GetSecret(name), "v");
    store.RemoveSecret(name);
    // RemoveSecret deletes the file the write made.
    EXPECT_TRUE(fs::is_empty(app.StorageDir()));
  }
}

TEST(SecureStore, LegacyPreferencesMoveIntoFilesOrAreDropped) {
  const std::string pref = std::string("secure.") + kName;
  const std::string valid = ReadFile(fs::path(VELMO_FIXTURES_DIR) / "config/legacy_preference.txt");
  struct Case {
    std::string label, stored, want;
    bool migrated;
  };
  // Values that fail to decode or decrypt: the preference is dropped, no file is written, the read
  // gives empty, and nothing is logged.
  std::vector<Case> cases = {
      {"invalid Base64", "not base64!!", "", false},
      {"Base64 without padding",
       "AAAA"
       "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
       "", false},
      {"too short", "AAECAwQ=", "", false},
      {"undecryptable", std::string(40, 'A'), "", false},
  };
  // The fixture needs the default suffix.
  if (velmo::config::SecretKeySuffix() == kDefaultSuffix) {
    cases.push_back({"valid", valid, "legacy-secret", true});
  }
  // A legacy value this build's store wrote itself, re-encoded as an earlier version kept it.
  {
    TempStorage scratch;
    ASSERT_TRUE(SecureStore(scratch).SetSecret(kName, "own-legacy"));
    const std::string raw = ReadFile(scratch.Path(kFile));
    // The store's own file bytes, Base64-encoded, as a legacy preference holds them.
    cases.push_back({"own", Base64(raw), "own-legacy", true});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempStorage app;
    app.SetPreference(pref, c.stored);
    LogCapture log;
    SecureStore store(app);
    auto r = store.GetSecret(kName);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, c.want);
    // The preference is removed in every case.
    EXPECT_FALSE(app.HasPreference(pref));
    EXPECT_EQ(fs::exists(app.Path(kFile)), c.migrated);
    if (c.migrated) {
      EXPECT_EQ(log.Lines(),
                std::vector<std::string>{
                    "SecureStore: migrato segreto su file: backend.domoticz_1.password"});
      // The second read must come from the file, since the preference is gone.
      EXPECT_EQ(store.GetSecret(kName), c.want);  // now from the file
    } else {
      EXPECT_TRUE(log.Lines().empty());
    }
  }
}

TEST(SecureStore, FailedMigrationKeepsThePreferenceAndRetries) {
  TempStorage app;
  ASSERT_TRUE(SecureStore(app).SetSecret(kName, "pw"));
  const std::string raw = ReadFile(app.Path(kFile));
  fs::remove(app.Path(kFile));
  const std::string pref = std::string("secure.") + kName;
  app.SetPreference(pref, Base64(raw));
  // A directory at the ".tmp" path makes the file write fail.
  fs::create_directory(app.Path(std::string(kFile) + ".tmp"));

  LogCapture log;
  SecureStore store(app);
  // The value still comes from the preference.
  EXPECT_EQ(store.GetSecret(kName), "pw");
  // The preference is kept so that the next read can try the move again.
  EXPECT_TRUE(app.HasPreference(pref));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_TRUE(log.Lines()[0].starts_with(
      "SecureStore: migrazione fallita per backend.domoticz_1.password : "))
      << log.Lines()[0];

  // With the obstacle gone, the next read moves the secret into its file.
  fs::remove(app.Path(std::string(kFile) + ".tmp"));
  EXPECT_EQ(store.GetSecret(kName), "pw");
  EXPECT_FALSE(app.HasPreference(pref));
  EXPECT_TRUE(fs::exists(app.Path(kFile)));
}

TEST(SecureStore, InterruptedWriteLeavesTheOldSecretAndRemoveCleansUp) {
  TempStorage app;
  SecureStore store(app);
  ASSERT_TRUE(store.SetSecret(kName, "old"));
  const fs::path tmp = app.Path(std::string(kFile) + ".tmp");
  WriteFile(tmp, "half-written garbage");  // a write that stopped before its rename
  // A stray ".tmp" file is ignored when reading.
  EXPECT_EQ(store.GetSecret(kName), "old");

  ASSERT_TRUE(store.SetSecret(kName, "new"));
  // A successful write replaces the stray file.
  EXPECT_FALSE(fs::exists(tmp));
  EXPECT_EQ(store.GetSecret(kName), "new");

  // A failed write (a directory in the way of the temporary file) keeps the old secret too.
  fs::create_directory(tmp);
  EXPECT_FALSE(store.SetSecret(kName, "newer"));
  EXPECT_EQ(store.GetSecret(kName), "new");
  fs::remove(tmp);

  WriteFile(tmp, "stray");
  app.SetPreference(std::string("secure.") + kName, "whatever");
  // RemoveSecret deletes the file, the stray ".tmp" and the legacy preference.
  store.RemoveSecret(kName);
  EXPECT_TRUE(fs::is_empty(app.StorageDir()));
  EXPECT_FALSE(app.HasPreference(std::string("secure.") + kName));
  EXPECT_EQ(store.GetSecret(kName), "");

  store.RemoveSecret("never.stored");  // nothing to do, nothing reported
  EXPECT_TRUE(fs::is_empty(app.StorageDir()));
}

}  // namespace
