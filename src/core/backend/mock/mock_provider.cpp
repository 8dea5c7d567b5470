/*
 * A self-contained demo provider. A fixed table becomes Device records whose update times are set
 * back from the clock and whose energy readings come from mock_energy; they live in devices_ under
 * mu_, and reads and commands fail while disconnected. Commands and favourites change those
 * records in place, while charts and histories are made up from a record's current reading. User
 * variables live in one list shared by the whole process. Watch starts a thread that, at the pace
 * in pace_, calls the Simulate methods and hands changed records to a handler.
 */
#include "backend/mock/mock_provider.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "backend/mock/mock_energy.h"
#include "backend/mock/mock_graph.h"
#include "models/device_control.h"
#include "models/reading_number.h"

namespace velmo::mock {

using namespace velmo::core;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

namespace {

// One table entry; generateMockDevices copies each field into a Device.
struct Row {
  const char* id;
  const char* name;
  std::string_view type;
  std::string_view status;
  Value value;
  const char* unit;
  const char* room;
  bool controllable;
  bool favorite;
  int64_t order;
  // How long before the clock's now the record was last updated.
  Instant::Duration age;
  Metadata metadata;  // empty = no map
};

const std::vector<Row>& Table() {
  using I = int64_t;
  // Built once on first use as a function-local static, then shared by every call.
  static const std::vector<Row> rows{
      {"l1",
       "Soggiorno",
       types::kDimmer,
       status::kOn,
       I{80},
       "%",
       "Soggiorno",
       true,
       true,
       1,
       minutes(3),
       {{"level", I{80}}, {"max_dim_level", I{100}}}},
      {"l2",
       "Camera Letto",
       types::kDimmer,
       status::kOff,
       I{45},
       "%",
       "Camera",
       true,
       true,
       2,
       minutes(40),
       {{"level", I{45}}, {"max_dim_level", I{100}}}},
      {"l3",
       "LED Strip",
       types::kRGBLight,
       status::kOn,
       I{60},
       "%",
       "Cucina",
       true,
       false,
       3,
       minutes(8),
       {{"color", std::string("#FF6B35")}, {"color_mode", std::string("rgbww")}, {"level", I{60}}}},
      {"l4",
       "Luce Bagno",
       types::kLight,
       status::kOff,
       I{0},
       "%",
       "Bagno",
       true,
       false,
       4,
       hours(2),
       {}},
      {"a1",
       "Presa TV",
       types::kOutlet,
       status::kOn,
       I{85},
       "W",
       "Soggiorno",
       true,
       true,
       5,
       minutes(1),
       {}},
      {"a2",
       "Tapparella Soggiorno",
       types::kShutter,
       status::kOn,
       I{70},
       "%",
       "Soggiorno",
       true,
       true,
       6,
       minutes(20),
       {{"can_stop", true},
        {"level", I{70}},
        {"position_state", std::string("partly")},
        {"switch_type", std::string("Blinds Percentage")}}},
      {"a3",
       "Cancello",
       types::kDoor,
       status::kOff,
       {},
       "",
       "Esterno",
       true,
       true,
       7,
       hours(5),
       {{"protected", true}}},
      {"a4",
       "Serratura Porta",
       types::kLock,
       status::kOn,
       {},
       "",
       "Ingresso",
       true,
       true,
       8,
       minutes(30),
       {}},
      {"a5",
       "Ventilatore",
       types::kFan,
       status::kOff,
       {},
       "",
       "Camera",
       true,
       false,
       9,
       hours(1),
       {}},
      {"a6",
       "Switch Cucina",
       types::kSwitch,
       status::kOn,
       {},
       "",
       "Cucina",
       true,
       false,
       10,
       minutes(10),
       {}},
      {"c1",
       "Termostato",
       types::kThermostat,
       status::kOn,
       21.0,
       "°C",
       "Soggiorno",
       true,
       false,
       0,
       minutes(5),
       {{"target", 21.0},
        {"current", 20.5},
        {"setpoint_min", 5.0},
        {"setpoint_max", 30.0},
        {"setpoint_step", 0.5}}},
      {"c2",
       "Climatizzatore",
       types::kACUnit,
       status::kOff,
       24.0,
       "°C",
       "Camera",
       true,
       false,
       0,
       hours(3),
       {}},
      {"c3",
       "Umidificatore",
       types::kHumidifier,
       status::kOn,
       {},
       "",
       "Camera",
       true,
       false,
       0,
       minutes(15),
       {}},
      {"r1",
       "Modalità Riscaldamento",
       types::kSelector,
       status::kOn,
       std::string("Comfort"),
       "",
       "Soggiorno",
       true,
       false,
       0,
       minutes(25),
       {{"level", I{20}},
        {"selector_current", std::string("Comfort")},
        {"selector_levels", TextList{"Off", "Eco", "Comfort", "Boost"}}}},
      {"s1",
       "Temp. Soggiorno",
       types::kSensorTemp,
       status::kUnknown,
       21.5,
       "°C",
       "Soggiorno",
       false,
       false,
       0,
       minutes(2),
       {}},
      {"s2",
       "Umidità Bagno",
       types::kSensorHumidity,
       status::kUnknown,
       I{68},
       "%",
       "Bagno",
       false,
       false,
       0,
       minutes(4),
       {}},
      {"s3",
       "Temp. Esterna",
       types::kSensorTemp,
       status::kUnknown,
       8.3,
       "°C",
       "Esterno",
       false,
       false,
       0,
       minutes(1),
       {}},
      {"s4",
       "Qualità Aria",
       types::kSensorAir,
       status::kUnknown,
       I{420},
       "ppm",
       "Soggiorno",
       false,
       false,
       0,
       minutes(3),
       {}},
      {"s5",
       "Pressione",
       types::kSensorPressure,
       status::kUnknown,
       I{1013},
       "hPa",
       "Esterno",
       false,
       false,
       0,
       minutes(10),
       {}},
      {"panel1",
       "Pannello Allarme",
       types::kAlarmPanel,
       status::kOff,
       {},
       "",
       "Ingresso",
       true,
       false,
       0,
       hours(3),
       {{"raw_status", std::string("Normal")}}},
      {"sec1",
       "Movimento Ingresso",
       types::kSensorMotion,
       status::kOff,
       {},
       "",
       "Ingresso",
       false,
       false,
       0,
       minutes(45),
       {{"battery_level", I{95}}, {"signal_level", I{9}}}},
      {"sec2",
       "Porta Garage",
       types::kSensorDoor,
       status::kOn,
       {},
       "",
       "Garage",
       false,
       false,
       0,
       minutes(2),
       {}},
      {"sec3",
       "Rilevatore Fumo",
       types::kSensorSmoke,
       status::kOff,
       {},
       "",
       "Cucina",
       false,
       false,
       0,
       hours(1),
       {}},
      {"sec4",
       "Allerta Acqua",
       types::kSensorFlood,
       status::kOff,
       {},
       "",
       "Bagno",
       false,
       false,
       0,
       hours(2),
       {{"battery_level", I{12}}, {"signal_level", I{4}}}},
      {"e1",
       "Consumo Casa",
       types::kPowerMeter,
       status::kUnknown,
       I{1250},
       "W",
       "Garage",
       false,
       false,
       0,
       seconds(30),
       {{"total_kwh", 245.5}}},
      {"e2",
       "Pannello Solare",
       types::kSolar,
       status::kOn,
       I{2400},
       "W",
       "Esterno",
       false,
       false,
       0,
       minutes(1),
       {}},
      {"e3",
       "kWh Mensili",
       types::kEnergyMeter,
       status::kUnknown,
       312.4,
       "kWh",
       "Garage",
       false,
       false,
       0,
       minutes(5),
       {}},
      // The energy overview's devices: readings from mock_energy.h.
      {"e4",
       "Contatore Rete",
       types::kEnergyMeter,
       status::kUnknown,
       {},
       "W",
       "Ingresso",
       false,
       false,
       0,
       seconds(10),
       {}},
      {"e5",
       "Batteria Casa",
       types::kEnergyMeter,
       status::kUnknown,
       {},
       "W",
       "Garage",
       false,
       false,
       0,
       seconds(10),
       {{"type_img", std::string("power")}}},
      {"e6",
       "Carica Batteria",
       types::kSensor,
       status::kUnknown,
       {},
       "%",
       "Garage",
       false,
       false,
       0,
       seconds(10),
       {{"type_img", std::string("hardware")}}},
      {"e7",
       "Contatore Gas",
       types::kEnergyMeter,
       status::kUnknown,
       {},
       "m³",
       "Ingresso",
       false,
       false,
       0,
       minutes(5),
       {{"type_img", std::string("gas")}}},
      {"e8",
       "Contatore Acqua",
       types::kEnergyMeter,
       status::kUnknown,
       {},
       "m³",
       "Ingresso",
       false,
       false,
       0,
       minutes(5),
       {{"type_img", std::string("water")}}},
      {"m1",
       "TV Soggiorno",
       types::kMediaPlayer,
       status::kOn,
       {},
       "",
       "Soggiorno",
       true,
       false,
       0,
       minutes(10),
       {}},
      {"m2",
       "Camera Ingresso",
       types::kCamera,
       status::kOn,
       {},
       "",
       "Ingresso",
       false,
       false,
       0,
       seconds(5),
       {}},
      {"sc1",
       "Sera Relax",
       types::kScene,
       status::kOff,
       {},
       "",
       "Soggiorno",
       true,
       false,
       0,
       hours(3),
       {}},
      {"sc2",
       "Sveglia",
       types::kAutomation,
       status::kOn,
       {},
       "",
       "Camera",
       true,
       false,
       0,
       hours(1),
       {}},
      {"w1",
       "Pioggia",
       types::kSensorRain,
       status::kOff,
       3.2,
       "mm",
       "Esterno",
       false,
       false,
       0,
       minutes(30),
       {}},
      {"w2",
       "Vento",
       types::kSensorWind,
       status::kOff,
       12.5,
       "km/h",
       "Esterno",
       false,
       false,
       0,
       minutes(10),
       {}},
      {"w3",
       "Radiazione UV",
       types::kSensorUV,
       status::kOff,
       4.0,
       "UV",
       "Esterno",
       false,
       false,
       0,
       minutes(5),
       {}},
      {"w4",
       "Visibilità",
       types::kSensorVisibility,
       status::kOff,
       15.0,
       "km",
       "Esterno",
       false,
       false,
       0,
       minutes(20),
       {}},
      {"w5",
       "Pressione Baro",
       types::kSensorPressure,
       status::kOff,
       1013.25,
       "hPa",
       "Esterno",
       false,
       false,
       0,
       minutes(15),
       {}},
      {"w6",
       "Luminosità Est.",
       types::kSensorLux,
       status::kOff,
       42500.0,
       "lx",
       "Esterno",
       false,
       false,
       0,
       minutes(8),
       {}},
  };
  return rows;
}

// Returned by reads and commands on a provider that is not connected.
const Error kNotConnected("provider non connesso");

// One list for the whole process, shared by every demo provider and kept across reloads.
struct Variables {
  // Guards `list`, apart from any provider's own lock.
  std::shared_mutex mu;
  std::vector<UserVariable> list;
};

// The two variables the list starts with and goes back to on reset.
std::vector<UserVariable> InitialVariables() {
  return {UserVariable{"1", "VarTest", UserVariableType::String, "hello", Instant()},
          UserVariable{"2", "Counter", UserVariableType::Integer, "42", Instant()}};
}

Variables& SharedVariables() {
  // Created on first use; lives for the rest of the process.
  static Variables vars{{}, InitialVariables()};
  return vars;
}

}  // namespace

// Records are made fresh on each call, all timed from one reading of the clock.
std::vector<Device> generateMockDevices(const Clock& clock) {
  const Instant now = clock.Now();
  const auto& rows = Table();
  std::vector<Device> out;
  out.reserve(rows.size());
  for (const Row& r : rows) {
    Device d;
    d.ID = r.id;
    d.Name = r.name;
    d.Type = r.type;
    d.Status = r.status;
    d.Value = r.value;
    d.Unit = r.unit;
    // A row aged 3 minutes reads as updated 3 minutes before now.
    d.LastUpdate = now.Add(-r.age);
    d.Room = r.room;
    d.Controllable = r.controllable;
    d.Favorite = r.favorite;
    d.Order = r.order;
    // A fresh map per call: two demo providers never share a device's metadata.
    if (!r.metadata.empty()) d.Metadata = std::make_shared<const Metadata>(r.metadata);
    out.push_back(std::move(d));
  }
  (void)ApplyDemoEnergy(out, now);
  return out;
}

// The alarm panel's raw status after an arming action; disarming and any other action give
// "Normal".
std::string_view mockAlarmRawStatus(std::string_view action) {
  if (action == action::kAlarmArmAway) return "Armed Away";
  if (action == action::kAlarmArmHome) return "Armed Home";
  return "Normal";
}

// Restores the shared list for every provider at once, under its exclusive lock.
void ResetMockUserVariables() {
  Variables& vars = SharedVariables();
  std::unique_lock lock(vars.mu);
  vars.list = InitialVariables();
}

MockProvider::MockProvider(const Clock& clock)
    : clock_(clock), devices_(generateMockDevices(clock)) {}

Result<> MockProvider::Connect(const Context&) {
  // The wait stands for a handshake and happens before the lock, so it blocks nobody.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::unique_lock lock(mu_);
  connected_ = true;
  return {};
}

Result<> MockProvider::Disconnect() {
  // Only clears the flag; the records and their changes are kept for the next Connect.
  std::unique_lock lock(mu_);
  connected_ = false;
  return {};
}

bool MockProvider::IsConnected() const {
  std::shared_lock lock(mu_);
  return connected_;
}

template <class Pred>
Result<std::vector<Device>> MockProvider::select(Pred pred) const {
  // Shared lock: several readers may select at once, while commands and simulations wait.
  std::shared_lock lock(mu_);
  if (!connected_) return std::unexpected(kNotConnected);
  std::vector<Device> out;
  for (const Device& d : devices_) {
    // Matching records are copied, so callers never see later changes.
    if (pred(d)) out.push_back(d);
  }
  return out;
}

Result<std::vector<Device>> MockProvider::GetDevices(const Context&) {
  return select([](const Device&) { return true; });
}

Result<std::vector<Device>> MockProvider::GetFavoriteDevices(const Context&) {
  return select([](const Device& d) { return d.Favorite; });
}

Result<std::vector<Device>> MockProvider::GetDevicesByRoom(const Context&,
                                                           const std::string& room) {
  return select([&](const Device& d) { return d.Room == room; });
}

Result<std::vector<Device>> MockProvider::GetDevicesByType(const Context&, const DeviceType& type) {
  return select([&](const Device& d) { return d.Type == type; });
}

Result<Device> MockProvider::GetDevice(const Context&, const std::string& id) {
  std::shared_lock lock(mu_);
  if (!connected_) return std::unexpected(kNotConnected);
  for (const Device& d : devices_) {
    // The first record with that ID, copied.
    if (d.ID == id) return d;
  }
  return Failf("dispositivo %s non trovato", id);
}

Result<Graph> MockProvider::GetDeviceGraph(const Context& ctx, const Device& device,
                                           GraphRange range) {
  // The chart uses the provider's stored record, not the caller's copy, so it centres on the
  // current reading; it also fails when disconnected or when the ID is unknown.
  auto held = GetDevice(ctx, device.ID);
  if (!held) return std::unexpected(std::move(held.error()));
  return generateMockGraph(*held, range, clock_.Now());
}

Result<EnergyRoles> MockProvider::GetEnergyRoles(const Context&) {
  if (!IsConnected()) return std::unexpected(kNotConnected);
  return DemoEnergyRoles();
}

Result<> MockProvider::SendCommand(const Context&, const DeviceCommand& cmd) {
  // Exclusive for the whole command, so lookup, checks and change happen as one step.
  std::unique_lock lock(mu_);
  if (!connected_) return std::unexpected(kNotConnected);
  Device* dev = nullptr;
  for (Device& d : devices_) {
    if (d.ID == cmd.DeviceID) {
      dev = &d;
      break;
    }
  }
  if (!dev) return Failf("dispositivo %s non trovato", cmd.DeviceID);

  // CheckCommand can refuse the command before anything is changed.
  if (auto ok = CheckCommand(cmd, dev); !ok) return std::unexpected(std::move(ok.error()));
  if (IsProtected(*dev)) {
    // The demo's protection passcode, as a server's would be.
    auto it = cmd.Params.find("passcode");
    // A missing passcode fails the same way as a wrong one.
    if (it == cmd.Params.end() || ValueText(it->second) != kMockPasscode) {
      return Fail(ErrorKind::WrongCode,
                  "codice di protezione errato: il server ha rifiutato il comando");
    }
  }

  const std::string& a = cmd.Action;
  // Scene on and off are carried out as plain on and off, with the command's parameters dropped.
  if (a == action::kOn || a == action::kSceneOn) {
    *dev = ApplyCommand(*dev, DeviceCommand{dev->ID, std::string(action::kOn), {}, {}});
  } else if (a == action::kOff || a == action::kSceneOff) {
    *dev = ApplyCommand(*dev, DeviceCommand{dev->ID, std::string(action::kOff), {}, {}});
  } else if (a == action::kToggle || a == action::kOpen || a == action::kClose ||
             a == action::kStop || a == action::kSetColor || a == action::kSetSetpoint ||
             (a == action::kSetLevel && ControlKindOf(*dev) != ControlKind::None)) {
    *dev = ApplyCommand(*dev, cmd);
  } else if (a == action::kSetLevel || a == action::kSetValue) {
    // Set-level on a device with no control kind, and any set-value, store the command's value as
    // it is.
    dev->Value = cmd.Value;
  } else if (a == action::kAlarmDisarm || a == action::kAlarmArmHome ||
             a == action::kAlarmArmAway) {
    // Copy on write: callers may still hold the previous map.
    auto m =
        dev->Metadata ? std::make_shared<Metadata>(*dev->Metadata) : std::make_shared<Metadata>();
    (*m)[std::string(meta::kRawStatus)] = std::string(mockAlarmRawStatus(a));
    dev->Metadata = std::move(m);
  } else {
    return {};  // unknown actions are accepted and change nothing
  }
  // Only handled actions stamp the update time.
  dev->LastUpdate = clock_.Now();
  return {};
}

Result<> MockProvider::SetFavorite(const Context&, const std::string& id, bool favorite) {
  // Works whether or not connected; an unknown ID changes nothing and still succeeds.
  std::unique_lock lock(mu_);
  for (Device& d : devices_) {
    if (d.ID == id) {
      d.Favorite = favorite;
      break;
    }
  }
  return {};
}

Result<std::vector<DeviceGroup>> MockProvider::GetGroups(const Context&) {
  if (!IsConnected()) return std::unexpected(kNotConnected);
  // Two fixed groups, the same on every call.
  return std::vector<DeviceGroup>{
      DeviceGroup{"1", "Tutte le Luci", "", {"1", "2", "5"}, "\U0001F4A1"},
      DeviceGroup{"2", "Sensori Temperatura", "", {"3", "7"}, "\U0001F321\uFE0F"},
  };
}

std::optional<std::vector<DeviceEvent>> MockProvider::readingHistory(const std::string& id,
                                                                     int64_t count,
                                                                     const Instant& now) const {
  Device d;
  {
    // The record is copied under the lock, and the lock is released before any formatting.
    std::shared_lock lock(mu_);
    auto it = std::ranges::find(devices_, id, &Device::ID);
    if (it == devices_.end()) return std::nullopt;
    d = *it;
  }
  // Sensors and meters log readings; what is switched logs its states.
  std::optional<double> value = NumberOf(d.Value);
  // An integer value takes precedence, turned into a double.
  if (auto i = IntOf(d.Value)) value = static_cast<double>(*i);
  // Controllable devices and non-numeric readings get no reading history, and the caller then
  // falls back to On/Off states.
  if (d.Controllable || !value) return std::nullopt;
  const bool meter = CategoryOf(d.Type) == category::kEnergy;
  // Whole readings step by whole numbers. For example, 1250 W gives round(6.25) = 6, 21.5 °C gives
  // round(1.075) / 10 = 0.1, and 312.4 kWh gives 1.6.
  const bool whole = IntOf(d.Value).has_value();
  // Around the present value, by about half a percent of it at a time.
  const double step = whole ? std::max(1.0, std::round(std::fabs(*value) / 200))
                            : std::max(0.1, std::round(std::fabs(*value) / 20) / 10);
  std::vector<DeviceEvent> out;
  out.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    // From i = 1 the offsets repeat every five entries as +1, −1, +2, 0, −2 steps; the newest
    // entry (i = 0) is the present value.
    const double v = *value + step * static_cast<double>((i * 3) % 5 - (i == 0 ? 0 : 2));
    // Energy-category records use the meter format; whole readings are rounded before formatting.
    const std::string number = meter ? MeterNumber(v) : ReadingNumber(whole ? std::round(v) : v);
    // Each entry is 15 minutes older than the one before, starting at now.
    out.push_back(DeviceEvent{now.Add(-minutes(15) * i), WithUnit(number, d.Unit)});
  }
  return out;
}

Result<std::vector<DeviceEvent>> MockProvider::GetDeviceHistory(const Context&,
                                                                const std::string& id,
                                                                int64_t limit) {
  if (!IsConnected()) return std::unexpected(kNotConnected);
  constexpr int64_t kDefault = 20;
  // Zero or negative asks for the default, and anything above 20 is cut to 20.
  if (limit <= 0) limit = kDefault;
  const int64_t n = std::min(limit, kDefault);
  const Instant now = clock_.Now();
  std::vector<DeviceEvent> out;
  out.reserve(static_cast<size_t>(n));
  // Sensors and meters return their readings; any other ID, unknown ones included, gets
  // alternating states.
  if (auto readings = readingHistory(id, n, now)) return std::move(*readings);
  for (int64_t i = 0; i < n; ++i) {
    // Newest first: On at now, Off 15 minutes earlier, and so on.
    out.push_back(DeviceEvent{now.Add(-minutes(15) * i), i % 2 == 0 ? "On" : "Off"});
  }
  return out;
}

Result<std::vector<UserVariable>> MockProvider::GetUserVariables(const Context&) {
  if (!IsConnected()) return std::unexpected(kNotConnected);
  Variables& vars = SharedVariables();
  std::shared_lock lock(vars.mu);
  // Returns a copy of the whole list.
  return vars.list;
}

Result<UserVariable> MockProvider::GetUserVariable(const Context&, const std::string& id) {
  if (!IsConnected()) return std::unexpected(kNotConnected);
  Variables& vars = SharedVariables();
  std::shared_lock lock(vars.mu);
  for (const UserVariable& v : vars.list) {
    if (v.ID == id) return v;
  }
  return Failf("variabile %s non trovata", id);
}

Result<> MockProvider::SetUserVariable(const Context&, const UserVariable& v) {
  if (!IsConnected()) return std::unexpected(kNotConnected);
  Variables& vars = SharedVariables();
  std::unique_lock lock(vars.mu);
  for (UserVariable& existing : vars.list) {
    if (existing.ID == v.ID) {
      // Only the value is replaced; the stored name and type stay.
      existing.Value = v.Value;
      return {};
    }
  }
  return Failf("variabile %s non trovata", v.ID);
}

Result<> MockProvider::AddUserVariable(const Context&, const UserVariable& v) {
  if (!IsConnected()) return std::unexpected(kNotConnected);
  Variables& vars = SharedVariables();
  std::unique_lock lock(vars.mu);
  UserVariable added = v;
  // The caller's ID is ignored and the new one is the list size plus one, so with the two initial
  // variables it is "3".
  added.ID = std::to_string(vars.list.size() + 1);
  vars.list.push_back(std::move(added));
  return {};
}

Result<> MockProvider::DeleteUserVariable(const Context&, const std::string& id) {
  if (!IsConnected()) return std::unexpected(kNotConnected);
  Variables& vars = SharedVariables();
  std::unique_lock lock(vars.mu);
  for (auto it = vars.list.begin(); it != vars.list.end(); ++it) {
    if (it->ID == id) {
      // Removes only the first variable with that ID.
      vars.list.erase(it);
      return {};
    }
  }
  return Failf("variabile %s non trovata", id);
}

namespace {

// Runs the demo's live side on its own thread until destroyed.
class MockPushes final : public core::PushSubscription {
 public:
  MockPushes(MockProvider& provider, MockPushPace pace, core::PushHandler handler)
      : provider_(provider), pace_(pace), handler_(std::move(handler)) {
    // Started in the constructor body, after every member the thread uses has been set.
    thread_ = std::thread([this] { run(); });
  }
  // stop_ is set under the lock, so the thread cannot miss it between checking and waiting. join
  // then waits for any event in progress, so no handler call happens after destruction.
  ~MockPushes() override {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  // Not copyable, since the thread holds `this`.
  MockPushes(const MockPushes&) = delete;
  MockPushes& operator=(const MockPushes&) = delete;

 private:
  void run() {
    using Clock = std::chrono::steady_clock;
    // The Connected event is sent from the worker thread before any device event.
    handler_({core::PushEvent::Kind::Connected, {}, std::nullopt});
    // Deadlines use the steady clock, not the provider's clock, so a manual test clock does not
    // change the pace.
    auto nextDrift = Clock::now() + pace_.drift;
    auto nextToggle = Clock::now() + pace_.toggle;
    auto nextDoor = Clock::now() + pace_.door;
    auto nextEnergy = Clock::now() + pace_.energy;
    std::unique_lock lock(mu_);
    // Sleeps until the earliest deadline and returns true, ending the loop, once stop_ is set;
    // spurious wakeups just wait again.
    while (!cv_.wait_until(lock, std::min({nextDrift, nextToggle, nextDoor, nextEnergy}),
                           [this] { return stop_; })) {
      const auto now = Clock::now();
      // At most one kind runs per wake, in the order drift, switch, door, energy; others still due
      // run on the next turns without waiting.
      const bool drift = now >= nextDrift;
      const bool toggle = !drift && now >= nextToggle;
      const bool door = !drift && !toggle && now >= nextDoor;
      // mu_ is released while the provider and handler run, so the destructor can set stop_
      // meanwhile instead of blocking.
      lock.unlock();
      std::vector<core::Device> changed;
      if (drift || toggle || door) {
        auto one = drift    ? provider_.SimulateDrift()
                   : toggle ? provider_.SimulateSwitch()
                            : provider_.SimulateDoor();
        if (one) changed.push_back(std::move(*one));
      } else {
        // Woken at the earliest deadline with none of the others due, energy is the one due.
        changed = provider_.SimulateEnergy();
      }
      // Nothing changed: no event.
      if (!changed.empty()) {
        handler_({core::PushEvent::Kind::Devices, std::move(changed), std::nullopt});
      }
      lock.lock();
      if (drift) {
        // Each deadline advances by its fixed pace from its last value, not from now, so after a
        // slow handler the missed runs follow back to back.
        nextDrift += pace_.drift;
      } else if (toggle) {
        nextToggle += pace_.toggle;
      } else if (door) {
        nextDoor += pace_.door;
      } else {
        nextEnergy += pace_.energy;
      }
    }
  }

  // Must outlive the subscription, as the thread calls into it until joined.
  MockProvider& provider_;
  const MockPushPace pace_;
  const core::PushHandler handler_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

// The returned subscription holds a reference to this provider, so it has to be destroyed first.
std::unique_ptr<core::PushSubscription> MockProvider::Watch(core::PushHandler handler) {
  return std::make_unique<MockPushes>(*this, pace_, std::move(handler));
}

std::optional<Device> MockProvider::SimulateDrift() {
  // Up two tenths, down two tenths: a room that breathes, and never wanders off.
  static constexpr double kSteps[] = {0.1, 0.1, -0.1, -0.1};
  // Exclusive lock: the value and driftStep_ change together. Runs whether or not connected.
  std::unique_lock lock(mu_);
  for (Device& d : devices_) {
    if (d.ID != kDriftingID) continue;
    // A non-numeric value starts from 21.5.
    const double now = core::NumberOf(d.Value).value_or(21.5);
    // Rounded to one decimal, so repeated steps of 0.1 leave no binary residue: 21.5 → 21.6 → 21.7
    // → 21.6 → 21.5.
    d.Value = std::round((now + kSteps[driftStep_++ % 4]) * 10.0) / 10.0;
    d.LastUpdate = clock_.Now();
    return d;
  }
  // No record with that ID: nothing to report.
  return std::nullopt;
}

std::vector<Device> MockProvider::SimulateEnergy() {
  std::unique_lock lock(mu_);
  std::vector<Device> out;
  // Energy readings at the provider's clock time; only the records that changed are copied out.
  for (size_t i : ApplyDemoEnergy(devices_, clock_.Now()))
    out.push_back(devices_[i]);
  return out;
}

std::optional<Device> MockProvider::SimulateDoor() {
  std::unique_lock lock(mu_);
  for (Device& d : devices_) {
    if (d.ID != kDoorID) continue;
    // On becomes Off; Off or any other status becomes On.
    d.Status = d.Status == status::kOn ? status::kOff : status::kOn;
    d.LastUpdate = clock_.Now();
    return d;
  }
  return std::nullopt;
}

std::optional<Device> MockProvider::SimulateSwitch() {
  std::unique_lock lock(mu_);
  for (Device& d : devices_) {
    if (d.ID != kSwitchedID) continue;
    // The same toggle as SimulateDoor, on the switched record.
    d.Status = d.Status == status::kOn ? status::kOff : status::kOn;
    d.LastUpdate = clock_.Now();
    return d;
  }
  return std::nullopt;
}

}  // namespace velmo::mock
