/*
 * Checks that the Qt-backed storage uses the same folder and preferences file as the command-line
 * storage, and that preference values of every kind round-trip through both. The fixture points
 * the XDG variables and QSettings' user path into a temporary folder, then applies the application
 * identity, so QtAppStorage, QSettings and DesktopStorageLocations all resolve inside it; TearDown
 * puts the process-wide paths, names and variables back. The second test plants a sealed secret as
 * a Base64 preference, then expects Load to return the password, move it into a file and drop the
 * preference.
 */
#include "qt/qt_app_storage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <filesystem>

#include "config/app_config.h"
#include "config/file_app_storage.h"
#include "config/secure_store.h"
#include "qt/app_info.h"

namespace {

using velmo::qt::QtAppStorage;
namespace fs = std::filesystem;

// Points Qt's data and settings folders (and the XDG variables the command-line tool reads) into
// a temporary folder, with the application's identity applied; restores everything afterwards.
class QtAppStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    // Records whether each variable was set, not only its value, so TearDown can unset one that
    // was absent instead of leaving it set to an empty string.
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "VELMO_STORAGE_DIR"}) {
      saved_.emplace_back(var, qEnvironmentVariableIsSet(var), qgetenv(var));
    }
    oldOrg_ = QCoreApplication::organizationName();
    oldApp_ = QCoreApplication::applicationName();
    // Read before the setPath call below replaces it; TearDown hands this value back to
    // QSettings::setPath.
    oldSettingsDir_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    qputenv("XDG_DATA_HOME", (tmp_.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (tmp_.path() + QStringLiteral("/config")).toUtf8());
    // Unset so the storage folder is derived from XDG_DATA_HOME, which gives the
    // "/data/Velmo/Velmo" path the first test expects.
    qunsetenv("VELMO_STORAGE_DIR");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       tmp_.path() + QStringLiteral("/config"));
    // Runs last, after the paths are redirected, so the organization and application names it sets
    // pick the subfolders inside the temporary folder.
    velmo::qt::ApplyAppIdentity();
  }
  void TearDown() override {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, oldSettingsDir_);
    QCoreApplication::setOrganizationName(oldOrg_);
    QCoreApplication::setApplicationName(oldApp_);
    for (const auto& [var, wasSet, value] : saved_) {
      if (wasSet) {
        qputenv(var, value);
      } else {
        qunsetenv(var);
      }
    }
  }

  // Appends rel to the temporary path unchanged, so rel must begin with a slash, as in
  // "/data/Velmo/Velmo".
  std::string Tmp(const char* rel) const {
    return QString(tmp_.path() + QLatin1String(rel)).toStdString();
  }

  QTemporaryDir tmp_;
  std::vector<std::tuple<const char*, bool, QByteArray>> saved_;
  QString oldOrg_, oldApp_, oldSettingsDir_;
};

TEST_F(QtAppStorageTest, SameFolderAndPreferencesAsTheCommandLineTool) {
  QtAppStorage storage;
  EXPECT_EQ(storage.UniqueID(), "com.velmo.app");
  EXPECT_EQ(storage.StorageDir(), Tmp("/data/Velmo/Velmo"));

  const std::vector<std::pair<std::string, std::string>> prefs = {
      {"secure.backend.domoticz_1.password", "AADJDpXEOroXODsQ+/0="},
      {"spaces", "  around  "},
      {"punct", "a;b,c=d \"q\" \\"},
      {"at", "@home"},
      {"unicode", "pässwörd €"},
  };
  for (const auto& [k, v] : prefs)
    storage.SetPreference(k, v);
  // A second instance reads the values back, so the check covers what was written out and not what
  // one object holds.
  QtAppStorage again;
  for (const auto& [k, v] : prefs)
    EXPECT_EQ(again.Preference(k), v) << k;
  EXPECT_EQ(again.Preference("missing"), "");

  auto where = velmo::config::DesktopStorageLocations();
  ASSERT_TRUE(where);
  EXPECT_EQ(where->storageDir, storage.StorageDir());
  EXPECT_EQ(where->preferencesFile, QSettings().fileName().toStdString());
  // Built only from the locations, as the command-line tool would be; it must read every value the
  // Qt storage wrote.
  velmo::config::FileAppStorage cli(*where);
  for (const auto& [k, v] : prefs)
    EXPECT_EQ(cli.Preference(k), v) << k;

  again.RemovePreference("spaces");
  EXPECT_EQ(QtAppStorage().Preference("spaces"), "");
  EXPECT_FALSE(QSettings().contains(QStringLiteral("spaces")));
}

TEST_F(QtAppStorageTest, ConfigurationAndLegacySecretsThroughQt) {
  QtAppStorage storage;
  // The folder does not exist yet, so the secret file checked below can only come from this test.
  ASSERT_FALSE(fs::exists(storage.StorageDir()));

  // An earlier version's password in the preferences: the same sealed bytes, in Base64.
  {
    velmo::config::SecureStore store(storage);
    ASSERT_TRUE(store.SetSecret("backend.domoticz_1.password", "from-prefs"));
  }
  const QString file = QString::fromStdString(storage.StorageDir()) +
                       QStringLiteral("/sec_backend_domoticz_1_password.dat");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The sealed bytes are read, the file is deleted and the bytes are stored as a preference,
  // leaving the preference as the only copy.
  const QByteArray sealed = f.readAll();
  f.close();
  ASSERT_TRUE(QFile::remove(file));
  storage.SetPreference("secure.backend.domoticz_1.password", sealed.toBase64().toStdString());

  velmo::config::AppConfig cfg;
  velmo::config::BackendEntry b;
  b.ID = "domoticz_1";
  b.Name = "Casa";
  b.Type = "domoticz";
  b.Enabled = true;
  cfg.UpsertBackend(b);
  ASSERT_TRUE(cfg.SaveGeneralSettings(storage));

  auto [loaded, err] = velmo::config::Load(storage);
  ASSERT_FALSE(err.has_value()) << err->message;
  ASSERT_EQ(loaded.Backends.size(), 1u);
  EXPECT_EQ(loaded.Backends[0].Password, "from-prefs");
  // Load moved the secret back into its file and removed the preference entry.
  EXPECT_TRUE(QFile::exists(file));
  EXPECT_FALSE(QSettings().contains(QStringLiteral("secure.backend.domoticz_1.password")));
}

}  // namespace
