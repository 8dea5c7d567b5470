#include "fuzz/fuzz_targets.h"

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "backend/domoticz/device_decoding.h"
#include "backend/domoticz/domoticz_device.h"
#include "backend/domoticz/domoticz_provider.h"
#include "backend/domoticz/graph.h"
#include "backend/domoticz/push.h"
#include "config/app_config.h"
#include "config/app_storage.h"
#include "config/secure_store.h"
#include "i18n/numbers.h"
#include "i18n/registry.h"
#include "models/device_health.h"
#include "models/device_readings.h"
#include "models/device_text.h"
#include "net/http_client.h"
#include "snapshot/snapshot.h"
#include "update/update.h"
#include "util/log.h"

namespace velmo::fuzz {

namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

[[noreturn]] void Broken(std::string_view what) {
  std::fprintf(stderr, "fuzz property broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

void Check(bool ok, std::string_view what) {
  if (!ok) Broken(what);
}

// Decoders warn on the console about odd records; a fuzz run would print millions of lines.
void QuietConsole() {
  static std::once_flag once;
  std::call_once(once, [] { core::SetLogSink([](std::string_view) {}); });
}

// A server answer as the HTTP client hands it over: the body followed by spare capacity for
// the parser's padding.
std::string Body(std::string_view input) {
  std::string body;
  body.reserve(input.size() + net::kBodyPadding);
  body.assign(input);
  return body;
}

// The request routine's steps before an operation decodes: parse (mending when needed) and the
// server's own error status. Null when the answer goes no further; the element stays valid
// until the next call on the same thread.
std::optional<domoticz::json::element> Answer(std::string& body) {
  thread_local domoticz::json::Parser parser;
  auto root = parser.Parse(body);
  if (!root) return std::nullopt;
  if (!domoticz::checkStatus(*root)) return std::nullopt;
  return *root;
}

// --- Server answers ---------------------------------------------------------------------------

void DeviceList(std::string_view input) {
  QuietConsole();
  std::string body = Body(input);
  auto root = Answer(body);
  if (!root) return;
  auto elements = domoticz::resultElements(*root);
  auto devices = domoticz::decodeDeviceList(*root);
  Check(devices.has_value() == elements.has_value(), "device list: envelope verdicts differ");
  if (!devices) return;
  // One bad record never drops the others: every element gives a device, a broken one an
  // error record.
  Check(devices->size() == elements->size(), "device list: a record was dropped");
  for (const auto& d : *devices) {
    if (d.Status == core::status::kError) {
      const std::string* text = core::TextOf(d.Value);
      Check(text && text->starts_with("ERR: "), "device list: error record without its message");
    }
    // Battery and signal are read only where the server gives them, and only as levels.
    const core::Value* battery = core::Lookup(d.Metadata, core::meta::kBatteryLevel);
    Check(!battery || core::BatteryLevelOf(d).has_value(), "device list: battery out of 0-100");
    const core::Value* signal = core::Lookup(d.Metadata, core::meta::kSignalLevel);
    Check(!signal || core::SignalLevelOf(d).has_value(), "device list: signal level unreadable");
    // Every record reads as text, in both languages, and its readings are labelled.
    for (const char* lang : {"en", "it"}) {
      i18n::SetLanguage(lang);
      const std::string summary = core::DeviceSummaryText(d);
      Check(summary.starts_with(core::DeviceStateText(d)), "device list: summary lost the value");
      for (const auto& r : core::DeviceReadings(d)) {
        Check(!r.label.empty() && !r.text.empty(), "device list: an empty reading");
      }
    }
    i18n::SetLanguage("en");
  }
}

void SingleDevice(std::string_view input) {
  QuietConsole();
  std::string body = Body(input);
  auto root = Answer(body);
  if (!root) return;
  (void)domoticz::decodeFirstDevice(*root);
}

void HistoryLog(std::string_view input) {
  // Both the page's default and a short limit.
  const int64_t limit = input.size() % 2 == 0 ? domoticz::kDefaultHistoryLimit : 3;
  std::string body = Body(input);
  auto root = Answer(body);
  if (!root) return;
  auto events = domoticz::decodeLog(*root, limit);
  if (events) Check(static_cast<int64_t>(events->size()) <= limit, "log: more events than asked");
}

void UserVariables(std::string_view input) {
  QuietConsole();
  std::string body = Body(input);
  auto root = Answer(body);
  if (!root) return;
  auto vars = domoticz::decodeUserVars(*root);
  if (!vars) return;
  for (const auto& v : *vars) {
    const core::UserVariable converted = domoticz::convertUserVar(v);
    Check(converted.ID == v.Idx && converted.Value == v.Value, "user variable: texts changed");
  }
}

void Scenes(std::string_view input) {
  std::string body = Body(input);
  auto root = Answer(body);
  if (!root) return;
  (void)domoticz::decodeGroups(*root);
}

// A graph answer read as every kind of device and range would read it.
void GraphAnswer(std::string_view input) {
  std::string body = Body(input);
  auto root = Answer(body);
  if (!root) return;
  using Source = domoticz::GraphSource;
  for (Source source :
       {Source::Temp, Source::Setpoint, Source::Percentage, Source::Energy, Source::P1,
        Source::Meter, Source::Reading, Source::Rain, Source::Wind, Source::UV}) {
    for (core::GraphRange range : {core::GraphRange::Day, core::GraphRange::Week,
                                   core::GraphRange::Month, core::GraphRange::Year}) {
      auto graph = domoticz::decodeGraph(*root, domoticz::GraphPlan{source, range, ""});
      if (!graph) continue;
      for (const core::GraphSeries& s : graph->series) {
        // The chart scales its axes from these: no empty series, no gaps in time order, no
        // value that is not a number.
        Check(!s.points.empty() && s.min && s.max && s.avg, "graph: a series without figures");
        Check(std::isfinite(*s.min) && std::isfinite(*s.max) && std::isfinite(*s.avg),
              "graph: figures not finite");
        for (size_t i = 0; i < s.points.size(); ++i) {
          Check(std::isfinite(s.points[i].value), "graph: a value not finite");
          Check(i == 0 || s.points[i - 1].time <= s.points[i].time, "graph: points out of order");
        }
      }
    }
  }
}

// A WebSocket frame as the push channel receives it (the decoder copies what it parses).
void PushFrames(std::string_view input) {
  QuietConsole();
  auto frame = domoticz::DecodePushFrame(input);
  if (!frame) return;
  using Kind = domoticz::PushFrame::Kind;
  Check(frame->kind != Kind::Response || frame->requestId >= 0,
        "push: a push taken for the answer to a request");
  Check(frame->kind == Kind::Devices || frame->devices.empty(), "push: devices outside a push");
  auto again = domoticz::DecodePushFrame(input);
  Check(again && again->kind == frame->kind && again->devices.size() == frame->devices.size(),
        "push: the same frame read twice differs");
}

// --- Fields inside a record -------------------------------------------------------------------

void FlexFloatText(std::string_view input) {
  const domoticz::FlexFloat f = domoticz::FlexFloat::FromText(input);
  Check(std::isfinite(f.Float64()), "FlexFloat: not a finite number");
  const int64_t n = f.Int();
  Check(std::abs(f.Float64()) < 1 || (n < 0) == (f.Float64() < 0), "FlexFloat: Int changed sign");
}

void DataField(std::string_view input) {
  auto [value, unit] = domoticz::parseDataField(input);
  if (const std::string* text = core::TextOf(value)) {
    Check(*text == input && unit.empty(), "data field: text reading altered");
  } else {
    const std::optional<double> number = core::NumberOf(value);
    Check(number && std::isfinite(*number), "data field: neither text nor a finite number");
    Check(!unit.empty(), "data field: number without its unit");
  }
}

// A number typed by the user, in either language: refused with a message, or read as a finite
// number inside the range that the language writes back the same.
void TypedNumber(std::string_view input) {
  constexpr i18n::NumberRange kRanges[] = {
      {0, 100, true}, {-50, 50, false}, {-1e300, 1e300, false}};
  for (const char* lang : {"en", "it"}) {
    i18n::SetLanguage(lang);
    for (const auto& range : kRanges) {
      auto v = i18n::ParseTypedNumber(input, range);
      if (!v) {
        Check(!v.error().message.empty(), "typed number: refused without a message");
        continue;
      }
      Check(std::isfinite(*v) && *v >= range.min && *v <= range.max,
            "typed number: outside its range");
      Check(!range.whole || std::trunc(*v) == *v, "typed number: a level with a fraction");
      auto again = i18n::ParseTypedNumber(i18n::FormatNumber(*v), range);
      Check(again && *again == *v, "typed number: does not read back as itself");
    }
  }
  i18n::SetLanguage("en");
}

void LevelNames(std::string_view input) {
  for (const auto& name : domoticz::decodeLevelNames(input)) {
    Check(!name.empty() && name.find('|') == std::string::npos, "level names: bad name");
  }
}

void Time(std::string_view input) {
  (void)domoticz::parseTime(input);
  (void)domoticz::parseServerDate(input, core::TimeZoneKind::Local);
  auto utc = domoticz::parseServerDate(input, core::TimeZoneKind::UTC);
  if (!utc) return;
  // Every field is in range, so the instant reads back as the same text.
  const core::CivilTime c = utc->Civil();
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  Check(input == text, "server date: does not read back as the same date");
}

// --- The update endpoint's answer ----------------------------------------------------------

void UpdateAnswer(std::string_view input) {
  auto info = update::DecodeInfo(input);
  if (!info) return;
  // Only the first JSON value counts: whatever follows it changes nothing.
  auto followed = update::DecodeInfo(std::string(input) + " {\"update_available\": 1");
  Check(followed.has_value() && *followed == *info, "update: text after the answer changed it");
}

// --- The program's own files ------------------------------------------------------------------

// A storage folder for the whole run: in memory (/dev/shm) where available, as fuzzing writes a
// file for every input.
class ScratchStorage : public config::AppStorage {
 public:
  ScratchStorage() {
    std::error_code ec;
    fs::path base =
        fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "velmo-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) Broken("cannot create a scratch folder");
    dir_ = tmpl;
  }
  ~ScratchStorage() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string StorageDir() const override { return dir_; }
  std::string UniqueID() const override { return config::kAppID; }
  std::string Preference(const std::string& key) const override {
    auto it = prefs_.find(key);
    return it == prefs_.end() ? std::string() : it->second;
  }
  void SetPreference(const std::string& key, const std::string& value) override {
    prefs_[key] = value;
  }
  void RemovePreference(const std::string& key) override { prefs_.erase(key); }
  void Write(const std::string& name, std::string_view bytes) {
    std::ofstream(fs::path(dir_) / name, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::string dir_;
  std::map<std::string, std::string> prefs_;
};

ScratchStorage& Scratch() {
  static ScratchStorage storage;
  return storage;
}

void ConfigFile(std::string_view input) {
  QuietConsole();
  auto decoded = config::DecodeConfig(input);
  // What the program loads from such a file: the same verdict, and always a usable result.
  ScratchStorage& app = Scratch();
  app.Write(config::kConfigFileName, input);
  const config::LoadResult loaded = config::Load(app);
  Check(decoded.has_value() != loaded.error.has_value(), "config: Load and DecodeConfig disagree");
  if (!decoded) return;
  // Whatever was read is written back and read again unchanged (passwords never go to the file).
  config::AppConfig cfg = *decoded;
  for (auto& b : cfg.Backends)
    b.Password.clear();
  auto text = config::EncodeConfig(cfg);
  Check(text.has_value(), "config: a decoded configuration does not encode");
  auto again = config::DecodeConfig(*text);
  Check(again.has_value(), "config: the written file does not decode");
  Check(*again == cfg, "config: the written file reads back differently");
}

bool Opens(ScratchStorage& app, config::SecureStore& store, std::string_view bytes) {
  app.Write("sec_backend_x_password.dat", bytes);
  auto read = store.GetSecret("backend.x.password");
  return read && !read->empty();
}

void SecretFile(std::string_view input) {
  QuietConsole();
  ScratchStorage& app = Scratch();
  config::SecureStore store(app);
  // A file opens only when we sealed it (the seeds hold such files): then no shorter file and no
  // file with a changed byte opens.
  if (Opens(app, store, input)) {
    Check(!Opens(app, store, input.substr(0, input.size() - 1)), "secret: a cut file opened");
    for (size_t at : {size_t{0}, input.size() / 2, input.size() - 1}) {
      std::string changed(input);
      changed[at] = static_cast<char>(changed[at] ^ 0x01);
      Check(!Opens(app, store, changed), "secret: an altered file opened");
    }
  }
  // The same bytes as an earlier version's preference (Base64 text): it leaves the preferences
  // whether it opens (and moves into its file) or not.
  std::error_code ec;
  fs::remove(fs::path(app.StorageDir()) / "sec_backend_y_password.dat", ec);
  app.SetPreference("secure.backend.y.password", std::string(input));
  auto legacy = store.GetSecret("backend.y.password");
  Check(legacy.has_value(), "secret: a legacy preference gave an error");
  Check(app.Preference("secure.backend.y.password").empty(), "secret: a legacy preference stayed");
  if (!legacy->empty()) {
    auto moved = store.GetSecret("backend.y.password");
    Check(moved && *moved == *legacy, "secret: a migrated secret did not move into its file");
  }
  // And any value seals and opens as itself.
  Check(store.SetSecret("backend.z.password", input).has_value(), "secret: sealing failed");
  auto back = store.GetSecret("backend.z.password");
  Check(back.has_value() && *back == input, "secret: a sealed value did not open as itself");
}

// --- The snapshot of the last known state -----------------------------------------------------

// A snapshot file as a start reads it. The bytes go in as they are, and once more with the size
// and checksum they would need in the header, so that the body's decoder is reached beyond the
// checksum test; whatever decodes writes back to the very same bytes.
void SnapshotFile(std::string_view input) {
  const auto direct = snapshot::DecodeSnapshot(input);
  std::string sealed(input);
  if (sealed.size() >= snapshot::kHeaderSize) {
    const std::string_view body = std::string_view(sealed).substr(snapshot::kHeaderSize);
    const uint64_t fields[] = {body.size(), snapshot::Checksum(body)};
    for (size_t f = 0; f < 2; ++f) {
      for (size_t i = 0; i < 8; ++i)
        sealed[16 + 8 * f + i] = static_cast<char>(fields[f] >> (8 * i));
    }
  }
  const auto decoded = snapshot::DecodeSnapshot(sealed);
  Check(!direct || decoded.has_value(), "snapshot: sealing a readable snapshot spoiled it");
  if (!decoded) return;
  auto bytes = snapshot::EncodeSnapshot(*decoded);
  Check(bytes.has_value() && *bytes == sealed, "snapshot: a read snapshot writes back otherwise");
}

constexpr std::array kFixtures{"tests/fixtures/domoticz"sv};
constexpr std::array kGraphSeeds{"tests/fixtures/domoticz/graphs"sv};
constexpr std::array kConfigSeeds{"tests/fuzz/corpus/config"sv};
constexpr std::array kSecretSeeds{"tests/fuzz/corpus/secret"sv};
constexpr std::array kFlexSeeds{"tests/fuzz/corpus/flex_float"sv};
constexpr std::array kDataSeeds{"tests/fuzz/corpus/data_field"sv};
constexpr std::array kLevelSeeds{"tests/fuzz/corpus/level_names"sv};
constexpr std::array kTimeSeeds{"tests/fuzz/corpus/time"sv};
constexpr std::array kUpdateSeeds{"tests/fuzz/corpus/update"sv};
constexpr std::array kPushSeeds{"tests/fuzz/corpus/push_frame"sv};
constexpr std::array kSnapshotSeeds{"tests/fuzz/corpus/snapshot"sv};
constexpr std::array kNumberSeeds{"tests/fuzz/corpus/typed_number"sv};

constexpr std::array kTargets{
    Target{"device_list", DeviceList, kFixtures},
    Target{"device", SingleDevice, kFixtures},
    Target{"history_log", HistoryLog, kFixtures},
    Target{"user_variables", UserVariables, kFixtures},
    Target{"scenes", Scenes, kFixtures},
    Target{"push_frame", PushFrames, kPushSeeds},
    Target{"graph", GraphAnswer, kGraphSeeds},
    Target{"flex_float", FlexFloatText, kFlexSeeds},
    Target{"data_field", DataField, kDataSeeds},
    Target{"typed_number", TypedNumber, kNumberSeeds},
    Target{"level_names", LevelNames, kLevelSeeds},
    Target{"time", Time, kTimeSeeds},
    Target{"update", UpdateAnswer, kUpdateSeeds},
    Target{"config", ConfigFile, kConfigSeeds},
    Target{"secret", SecretFile, kSecretSeeds},
    Target{"snapshot", SnapshotFile, kSnapshotSeeds},
};

}  // namespace

std::span<const Target> Targets() {
  return kTargets;
}

const Target* FindTarget(std::string_view name) {
  for (const Target& t : kTargets) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

}  // namespace velmo::fuzz
