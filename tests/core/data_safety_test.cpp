// Sudden stops and secrets at rest. A child process runs the real save code over and over and is
// killed with SIGKILL at a random moment: whatever the moment, config.json and every secret file
// must hold one complete version, the last one saved or the one being saved. And nothing the
// program writes — console, config.json, preferences, files beside them, its output when it dies
// — may hold a password or a PIN in clear.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "backend/domoticz/domoticz_provider.h"
#include "backend/manager.h"
#include "backend/mock/mock_provider.h"
#include "backend/service.h"
#include "cli.h"
#include "config/app_config.h"
#include "config/file_io.h"
#include "config/password_store.h"
#include "config/secure_store.h"
#include "support/bytes.h"
#include "support/fake_domoticz.h"
#include "support/temp_storage.h"
#include "util/log.h"

namespace {

using velmo::config::AppConfig;
using velmo::config::BackendEntry;
using velmo::config::BackendPasswordSecret;
using velmo::config::SecureStore;
using velmo::test::Base64;
using velmo::test::ReadFile;
using velmo::test::TempStorage;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBackends = 6;

std::string PasswordFor(int backend, int64_t gen) {
  // The length changes with the generation, so a file cut short or mixed from two versions never
  // passes for a complete one.
  return "pw-" + std::to_string(backend) + "-" + std::to_string(gen) + "-" +
         std::string(static_cast<size_t>(gen % 61), static_cast<char>('a' + backend));
}

AppConfig Generation(int64_t gen) {
  AppConfig c;
  for (int b = 0; b < kBackends; ++b) {
    BackendEntry e;
    e.ID = "b" + std::to_string(b);
    // Long names make the file span several kilobytes.
    e.Name = "backend " + std::to_string(b) + " generation " + std::to_string(gen) + " " +
             std::string(400 + static_cast<size_t>(gen % 113), 'n');
    e.Type = velmo::config::kBackendTypeDomoticz;
    e.Enabled = true;
    e.IsActive = b == gen % kBackends;
    e.Host = "127.0.0.1";
    e.Port = 8080 + b;
    e.Username = "admin";
    e.Password = PasswordFor(b, gen);
    c.Backends.push_back(std::move(e));
  }
  c.RefreshIntervalSec = static_cast<int>(gen % 1000000) + 1;
  c.Theme = "dark";
  c.Language = "it";
  return c;
}

std::string Encoded(int64_t gen) {
  auto text = velmo::config::EncodeConfig(Generation(gen));
  EXPECT_TRUE(text);
  return text.value_or("");
}

// Counters the child updates around each save, in memory shared with the parent.
struct SaveProgress {
  std::atomic<int64_t> started{0};
  std::atomic<int64_t> completed{0};
};

int KillRounds() {
  if (const char* v = std::getenv("VELMO_KILL_ROUNDS")) return std::max(1, std::atoi(v));
  return 60;
}

TEST(DataSafety, KilledInTheMiddleOfSavesLeavesTheOldOrTheNewCompleteFiles) {
  TempStorage app;
  void* mem = ::mmap(nullptr, sizeof(SaveProgress), PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  auto* progress = new (mem) SaveProgress;

  // Generation 0, then a few timed saves to aim the kills at the length of one save.
  ASSERT_TRUE(Generation(0).Save(app));
  const auto t0 = Clock::now();
  constexpr int kTimed = 5;
  for (int g = 1; g <= kTimed; ++g)
    ASSERT_TRUE(Generation(g).Save(app));
  const auto saveTime = (Clock::now() - t0) / kTimed;
  progress->started = progress->completed = kTimed;

  std::mt19937 rng(12345);
  const auto saveUs = std::max<int64_t>(
      20, std::chrono::duration_cast<std::chrono::microseconds>(saveTime).count());
  const auto maxDelayUs = saveUs * 3 / 2;
  // Log-uniform delays: the first files of a save are written in a fraction of its time.
  std::uniform_real_distribution<double> logDelay(0, std::log(static_cast<double>(maxDelayUs)));
  const int rounds = KillRounds();
  // How many of the files (the secrets, then config.json) already held the version being saved
  // when the kill came: kills at every stage of a save show up as a spread over 0..kBackends+1.
  std::vector<int> stages(kBackends + 2, 0);
  int64_t lastSeen = kTimed;

  for (int round = 0; round < rounds; ++round) {
    const int64_t before = progress->completed.load();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (;;) {
        const int64_t g = progress->completed.load() + 1;
        progress->started.store(g);
        if (!Generation(g).Save(app)) ::_exit(3);
        progress->completed.store(g);
      }
    }
    // Let the child finish one save first (just after fork it runs slowly, copying the pages it
    // touches), then a random while more.
    while (progress->completed.load() == before)
      std::this_thread::yield();
    std::this_thread::sleep_for(
        std::chrono::microseconds(static_cast<int64_t>(std::exp(logDelay(rng))) - 1));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child stopped by itself, status " << status;

    const int64_t done = progress->completed.load();
    const int64_t started = progress->started.load();
    SCOPED_TRACE("round " + std::to_string(round) + ", saves completed " + std::to_string(done) +
                 ", started " + std::to_string(started));

    const auto file = velmo::config::ReadWholeFile(velmo::config::ConfigPath(app));
    ASSERT_EQ(file.status, velmo::config::ReadStatus::kOk) << file.error;
    int64_t fileGen = -1;
    if (file.data == Encoded(done)) fileGen = done;
    if (file.data == Encoded(started)) fileGen = started;
    ASSERT_NE(fileGen, -1) << "config.json is neither the last saved nor the version being saved:\n"
                           << file.data.substr(0, 300);
    ASSERT_GE(fileGen, lastSeen) << "config.json went back to an older version";
    lastSeen = fileGen;
    int newer = fileGen == started && started != done ? 1 : 0;

    SecureStore store(app);
    for (int b = 0; b < kBackends; ++b) {
      auto secret = store.GetSecret(BackendPasswordSecret("b" + std::to_string(b)));
      ASSERT_TRUE(secret) << "secret of b" << b << ": " << secret.error().message;
      EXPECT_TRUE(*secret == PasswordFor(b, done) || *secret == PasswordFor(b, started))
          << "secret of b" << b << " is " << *secret;
      if (started != done && *secret == PasswordFor(b, started)) ++newer;
    }
    ++stages[static_cast<size_t>(newer)];
    // And the program's own loading sees a whole configuration with its passwords.
    auto loaded = velmo::config::Load(app);
    ASSERT_FALSE(loaded.error) << loaded.error->message;
    ASSERT_EQ(loaded.config.Backends.size(), static_cast<size_t>(kBackends));
  }
  std::string spread;
  int stagesHit = 0;
  for (int n : stages) {
    spread += " " + std::to_string(n);
    if (n > 0) ++stagesHit;
  }
  std::printf(
      "[ data safety ] %d kills survived (one save ~%lld us); files already new per kill:%s\n",
      rounds, static_cast<long long>(saveUs), spread.c_str());
  ::testing::Test::RecordProperty("kills", rounds);
  // The kills must land at different stages of a save, or the test proves little.
  EXPECT_GE(stagesHit, std::min(rounds, 2)) << spread;
  ::munmap(mem, sizeof(SaveProgress));
}

// --- Secrets in clear ---------------------------------------------------------------------------

constexpr const char* kPassword = "Pa55-Unique-7f3c9e";
constexpr const char* kLegacyPassword = "Legacy-Secret-41b2d8";
constexpr const char* kPin = "918273";
// The token part of the session cookie in the recorded login answer (auth/41).
constexpr const char* kSessionToken = "YjNjNGIyZWUtMTM2Yi00YjgxLTlhMGUtYTQ4NGYwODBjNTE4";

// Everything a user session does with a password and a PIN, in this (child) process. Its console
// goes to the standard error the parent redirected; preferences are written out at the end.
[[noreturn]] void PasswordAndPinSession(TempStorage& app, const fs::path& out) {
  // An earlier version left a password in the preferences; it moves into its file on load.
  {
    TempStorage scratch;
    if (!SecureStore(scratch).SetSecret("x", kLegacyPassword)) ::_exit(10);
    app.SetPreference("secure." + BackendPasswordSecret("old"),
                      Base64(ReadFile(scratch.Path("sec_x.dat"))));
  }
  AppConfig cfg;
  cfg.Backends.push_back({"home", "Casa", "domoticz", true, true, "127.0.0.1", 8080, "admin",
                          kPassword, false, false, 0});
  cfg.Backends.push_back(
      {"old", "Vecchio", "domoticz", false, false, "10.0.0.2", 80, "admin", "", false, false, 0});
  // A damaged secret makes loading warn about it.
  cfg.Backends.push_back(
      {"bad", "Rotto", "domoticz", false, false, "h", 80, "u", "", false, false, 0});
  if (!cfg.Save(app)) ::_exit(11);
  std::ofstream(app.Path("sec_backend_bad_password.dat"), std::ios::binary)
      << std::string(40, '\x7f');
  auto loaded = velmo::config::Load(app);
  if (loaded.config.Backends.size() != 3 || loaded.config.Backends[0].Password != kPassword ||
      loaded.config.Backends[1].Password != kLegacyPassword)
    ::_exit(12);
  loaded.config.MarkUpdateChecked("2025-01-01");
  if (!loaded.config.SaveGeneralSettings(app)) ::_exit(13);
  if (!loaded.config.Save(app)) ::_exit(14);

  // The configuration as the command-line tool shows it.
  ::setenv("VELMO_STORAGE_DIR", app.StorageDir().c_str(), 1);
  {
    std::ostringstream cliOut, cliErr;
    (void)velmo::cli::Run({"config", "show"}, cliOut, cliErr);
    std::ofstream(out / "cli.out") << cliOut.str() << cliErr.str();
  }

  // The security panel with a PIN, through the core as the dialog drives it, good and bad.
  auto manager = velmo::core::NewManager();
  auto demo = std::make_shared<velmo::mock::MockProvider>();
  if (!manager->RegisterProvider("demo", demo) ||
      !manager->ConnectAll(velmo::core::Context()).empty() || !manager->SetActiveProvider("demo"))
    ::_exit(15);
  velmo::core::Service service(manager);
  for (const char* id : {"panel1", "missing-panel"}) {
    velmo::core::DeviceCommand cmd{id, std::string(velmo::core::action::kAlarmArmAway), {}, {}};
    cmd.Params["pin"] = std::string(kPin);
    if (auto r = service.SendDeviceCommand(velmo::core::Context(), cmd); !r)
      velmo::core::Logf("Command error: %v", r.error());
  }

  // A Domoticz server that refuses the password, then one that takes it and refuses the PIN,
  // then none at all: every error goes to the console as the pages and dialogs print it.
  {
    velmo::test::FakeDomoticz server;
    server.RequireBasicAuth("admin", "another-password");
    server.Otherwise({200, velmo::test::FakeDomoticz::Fixture("setsecstatus-wrongpin.json")});
    velmo::config::BackendEntry entry = loaded.config.Backends[0];
    entry.Port = server.Port();
    auto provider = velmo::domoticz::NewProvider(entry);
    velmo::core::DeviceCommand arm{"52", std::string(velmo::core::action::kAlarmArmHome), {}, {}};
    arm.Params["pin"] = std::string(kPin);
    auto attempt = [&] {
      if (auto r = provider->Connect(velmo::core::Context()); !r)
        velmo::core::Logf("Errore: %v", r.error());
      if (auto r = provider->SendCommand(velmo::core::Context(), arm); !r)
        velmo::core::Logf("Command error: %v", r.error());
    };
    attempt();
    server.RequireBasicAuth("admin", kPassword);
    attempt();
    entry.Port = 1;  // nothing listens there
    provider = velmo::domoticz::NewProvider(entry);
    attempt();
  }

  // A default server, which takes only session logins: the password goes out as its MD5 and the
  // session comes back as a cookie. Logged in, expired, renewed, refused, logged out.
  {
    velmo::test::FakeDomoticz server;
    server.RequireSession("admin", kPassword);
    server.OnFile("type=command&param=getversion", "getversion.json");
    server.Otherwise({200, velmo::test::FakeDomoticz::Fixture("setsecstatus-wrongpin.json")});
    velmo::config::BackendEntry entry = loaded.config.Backends[0];
    entry.Port = server.Port();
    auto provider = velmo::domoticz::NewProvider(entry);
    velmo::core::DeviceCommand arm{"52", std::string(velmo::core::action::kAlarmArmHome), {}, {}};
    arm.Params["pin"] = std::string(kPin);
    auto attempt = [&] {
      if (auto r = provider->Connect(velmo::core::Context()); !r)
        velmo::core::Logf("Errore: %v", r.error());
      else
        velmo::core::Logf("Connesso (%s)", velmo::domoticz::LoginWayName(provider->LoginMethod()));
      if (auto r = provider->SendCommand(velmo::core::Context(), arm); !r)
        velmo::core::Logf("Command error: %v", r.error());
    };
    attempt();
    server.RenewCookieOnNextAnswer();
    attempt();
    server.ExpireSessions();
    attempt();
    server.RequireSession("admin", "another-password");
    server.ExpireSessions();
    attempt();
    (void)provider->Disconnect();
    server.RequireSession("admin", kPassword);
    attempt();
    (void)provider->Disconnect();
  }

  {
    std::ofstream prefs(out / "preferences.ini");
    for (const std::string& key :
         {"secure." + BackendPasswordSecret("old"), "secure." + BackendPasswordSecret("home")})
      prefs << key << "=" << app.Preference(key) << "\n";
  }
  std::fflush(nullptr);
  // Whatever a crash prints comes last.
  std::abort();
}

TEST(DataSafety, PasswordsAndPinsAppearNowhereTheProgramWrites) {
  TempStorage app;
  TempStorage outDir;
  const fs::path out = outDir.StorageDir();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = ::open((out / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(9);
    PasswordAndPinSession(app, out);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT)
      << "the session ended early, status " << status << "\n"
      << ReadFile(out / "stderr.txt");

  // The session really handled the secrets: both passwords are stored, the console has lines.
  const std::string console = ReadFile(out / "stderr.txt");
  EXPECT_NE(console.find("SecureStore: migrato segreto su file"), std::string::npos) << console;
  EXPECT_NE(console.find("WARN: impossibile decifrare password per backend bad"),
            std::string::npos);
  EXPECT_NE(console.find("Command error: "), std::string::npos);
  EXPECT_TRUE(fs::exists(app.Path("sec_backend_home_password.dat")));
  EXPECT_TRUE(fs::exists(app.Path("sec_backend_old_password.dat")));
  EXPECT_NE(ReadFile(out / "cli.out").find("\"password\": \"***\""), std::string::npos);
  EXPECT_NE(console.find("errore HTTP 401 da Domoticz"), std::string::npos) << console;
  EXPECT_NE(console.find("WRONG CODE"), std::string::npos) << console;
  EXPECT_NE(console.find("Connesso (session)"), std::string::npos) << console;
  EXPECT_NE(console.find("il server non ha accettato le credenziali"), std::string::npos)
      << console;

  int files = 0;
  for (const fs::path& dir : {fs::path(app.StorageDir()), out}) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      const std::string bytes = ReadFile(entry.path());
      // The server's form of the PIN (its MD5) gives the PIN away just as well.
      // Nor does the password's MD5 (what a session login sends) or the session cookie (the
      // recorded one the fake hands out first; later ones share its token).
      for (const std::string& secret :
           {std::string(kPassword), std::string(kLegacyPassword), std::string(kPin),
            velmo::domoticz::md5Pin(kPin), velmo::domoticz::md5Pin(kPassword),
            std::string(kSessionToken)}) {
        EXPECT_EQ(bytes.find(secret), std::string::npos)
            << entry.path() << " holds " << secret << ":\n"
            << bytes.substr(0, 500);
      }
    }
  }
  EXPECT_GE(files, 6);
}

}  // namespace
