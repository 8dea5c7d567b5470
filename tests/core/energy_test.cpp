// The energy overview: the server's energy dashboard settings (set up, never set up, as a
// viewer), several devices in one request, Velmo's own choice of devices, the figures worked out
// from them, the bars of today and this month, the demo's house and the command-line document.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "backend/domoticz/domoticz_provider.h"
#include "backend/domoticz/json_answer.h"
#include "backend/mock/mock_energy.h"
#include "backend/mock/mock_provider.h"
#include "cli_runner.h"
#include "energy/energy_bars.h"
#include "energy/energy_guess.h"
#include "energy/energy_json.h"
#include "energy/energy_overview.h"
#include "support/fake_domoticz.h"
#include "util/manual_clock.h"

namespace velmo {
namespace {

using core::BatteryFlow;
using core::Device;
using core::EnergyOverview;
using core::EnergyRoles;
using core::GridFlow;
using core::Metadata;
using core::Quantity;
using test::FakeAnswer;
using test::FakeDomoticz;
namespace meta = core::meta;
namespace meterkind = core::meterkind;

// The whole-list query that the provider sends. Its expectations compare recorded queries with the
// parameters sorted by name, as the checks of the dashboard, rid and whole-list requests show.
constexpr const char* kAllDevices =
    "type=command&param=getdevices&filter=all&used=true&order=[Order]&plan=0";
constexpr const char* kDashboard = "type=command&param=getenergydashboarddevices";
// Ids go out in the order 28, 29, 30, 511, 512, 513, even though `DeviceIDs()` yields 28, 511,
// 512, 513, 29, 30. The provider therefore reorders the ids before asking.
constexpr const char* kEnergyRid = "type=command&param=getdevices&rid=28,29,30,511,512,513";

// Points a real provider at the fake server's host and its port, so every test drives the same
// HTTP path as a live server.
domoticz::Config ConfigFor(const FakeDomoticz& s) {
  domoticz::Config c;
  c.Host = FakeDomoticz::kHost;
  c.Port = s.Port();
  c.Timeout = 5;
  return c;
}

// The server's roles as recorded: P1 28, gas 29, water 30, solar 511, battery 512 and 513.
EnergyRoles RecordedRoles() {
  EnergyRoles r;
  r.configured = true;
  r.grid = "28";
  r.gas = "29";
  r.water = "30";
  r.solar = "511";
  r.batteryPower = "512";
  r.batteryCharge = "513";
  r.waterInLitres = true;
  return r;
}

// Reads a recorded list through the real provider, so guesses and overviews see devices parsed
// exactly as live ones are. A failed read records a non-fatal failure and yields an empty list,
// which callers check.
std::vector<Device> RecordedList(const char* fixture) {
  FakeDomoticz server;
  server.OnFile(kAllDevices, fixture);
  domoticz::DomoticzProvider p(ConfigFor(server));
  auto all = p.GetDevices(core::Context());
  EXPECT_TRUE(all) << (all ? "" : all.error().message);
  return all ? *all : std::vector<Device>{};
}

// Builds a meter whose value is its power in the given unit. The metadata is held behind a shared
// const pointer, and the unit is W unless the caller names another.
Device Meter(std::string id, double watts, Metadata m, std::string unit = "W") {
  Device d;
  d.ID = std::move(id);
  d.Type = core::types::kEnergyMeter;
  d.Value = watts;
  d.Unit = std::move(unit);
  d.Metadata = std::make_shared<const Metadata>(std::move(m));
  return d;
}

}  // namespace

TEST(EnergyDashboard, TheServersSettingsNeverSetUpAndAViewer) {
  FakeDomoticz server;
  domoticz::DomoticzProvider p(ConfigFor(server));
  const core::Context ctx;

  server.OnFile(kDashboard, "energy/getenergydashboarddevices.json");
  auto set = p.GetEnergyRoles(ctx);
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(*set, RecordedRoles());
  // One request was sent, and the provider asked for nothing but the dashboard command.
  EXPECT_EQ(server.Last().query, "param=getenergydashboarddevices&type=command");
  // The expected order is grid, solar, battery power, battery charge, gas, water. The six-id read
  // and the command-line expectations depend on this set.
  EXPECT_EQ(set->DeviceIDs(), (std::vector<std::string>{"28", "511", "512", "513", "29", "30"}));

  // A viewer is answered the same.
  server.OnFile(kDashboard, "energy/getenergydashboarddevices-viewer.json");
  auto viewer = p.GetEnergyRoles(ctx);
  ASSERT_TRUE(viewer);
  EXPECT_EQ(*viewer, RecordedRoles());

  // Never set up ("ERR"), a server without the command ("ERROR"), settings that name nothing:
  // not configured, and no failure.
  for (const std::string& body :
       {FakeDomoticz::Fixture("energy/getenergydashboarddevices-unset.json"),
        FakeDomoticz::Fixture("unknown-param.json"),
        std::string(R"({"status":"OK","result":{"ESettings":{"idP1":0,"idGas":"0",
                       "ConvertWaterM3ToLiter":false}}})")}) {
    // Prints the body that failed, since all three share one set of checks.
    SCOPED_TRACE(body);
    server.On(kDashboard, FakeAnswer{200, body});
    auto unset = p.GetEnergyRoles(ctx);
    ASSERT_TRUE(unset) << unset.error().message;
    EXPECT_FALSE(unset->configured);
    EXPECT_TRUE(unset->Empty());
  }

  // Ids as text, the water flag as a number.
  server.On(kDashboard, FakeAnswer{200, R"({"status":"OK","result":{"ESettings":{"idP1":"7",
            "idWater":12.0,"idSolar":-3,"ConvertWaterM3ToLiter":0}}})"});
  auto text = p.GetEnergyRoles(ctx);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->configured);
  EXPECT_EQ(text->grid, "7");
  EXPECT_EQ(text->water, "12");
  EXPECT_EQ(text->solar, "");
  EXPECT_FALSE(text->waterInLitres);

  // The server's refusals still fail.
  server.On(kDashboard, FakeAnswer{403, R"({"status":"ERR"})"});
  auto refused = p.GetEnergyRoles(ctx);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Kind(), core::ErrorKind::Forbidden);
  server.On(kDashboard, FakeAnswer{200, "[1,2]"});
  ASSERT_FALSE(p.GetEnergyRoles(ctx));
}

TEST(EnergyDashboard, SeveralDevicesInOneRequest) {
  FakeDomoticz server;
  domoticz::DomoticzProvider p(ConfigFor(server));
  const core::Context ctx;
  server.OnFile(kEnergyRid, "energy/getdevices-energy.json");

  auto read = p.GetDevicesByIDs(ctx, RecordedRoles().DeviceIDs());
  ASSERT_TRUE(read) << read.error().message;
  // All six ids go in one request, not one per device.
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Last().query, "param=getdevices&rid=28,29,30,511,512,513&type=command");
  // Only what was asked: the answer's text sensor (34) is left out.
  std::vector<std::string> ids;
  for (const Device& d : *read)
    ids.push_back(d.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"28", "29", "30", "511", "512", "513"}));

  // Nothing asked, nothing read.
  server.ClearRequests();
  // An empty id list succeeds without touching the server, which the cleared request log proves.
  ASSERT_TRUE(p.GetDevicesByIDs(ctx, {}));
  EXPECT_TRUE(server.Requests().empty());

  // A server that reads only the first idx of a list (or a scene among the IDs): the rest from
  // the whole list, read once.
  server.OnFile("type=command&param=getdevices&rid=28,29", "energy/getdevices-rid-28-p1.json");
  server.OnFile(kAllDevices, "energy/getdevices-energy.json");
  auto partial = p.GetDevicesByIDs(ctx, {"28", "29", "scene_1"});
  ASSERT_TRUE(partial) << partial.error().message;
  ASSERT_EQ(partial->size(), 2u);
  EXPECT_EQ((*partial)[0].ID, "28");
  EXPECT_EQ((*partial)[1].ID, "29");
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(EnergyGuess, RecordedHouses) {
  // The recorded list: smart meter 31, gas 32, water 33, "Solar Panels kWh" the one kWh meter
  // named after the sun; the battery percentage is not taken for a home battery.
  const auto all = RecordedList("getdevices-all.json");
  ASSERT_FALSE(all.empty());
  // A guess is never marked configured. That flag belongs only to roles the server set up.
  EnergyRoles guess = core::GuessEnergyRoles(all);
  EXPECT_FALSE(guess.configured);
  EXPECT_EQ(guess.grid, "31");
  EXPECT_EQ(guess.gas, "32");
  EXPECT_EQ(guess.water, "33");
  // Device 30 is chosen as the only kWh meter named after the sun. The battery percentage sensor
  // fills neither battery role.
  EXPECT_EQ(guess.solar, "30");
  EXPECT_EQ(guess.batteryPower, "");
  EXPECT_EQ(guess.batteryCharge, "");
  EXPECT_FALSE(guess.solarUncertain);

  // The energy recordings: "Solar Panels" beside "Home Battery", both kWh meters.
  const auto energy = RecordedList("energy/getdevices-energy.json");
  // In this list the solar meter sits beside a home battery that is also a kWh meter. The guess
  // must still pick 511.
  guess = core::GuessEnergyRoles(energy);
  EXPECT_EQ(guess.grid, "28");
  EXPECT_EQ(guess.solar, "511");
  EXPECT_EQ(guess.gas, "29");
  EXPECT_EQ(guess.water, "30");

  // The server's choice wins where it names a device; its water unit is kept either way.
  EXPECT_EQ(core::ChooseEnergyRoles(RecordedRoles(), all), RecordedRoles());
  EnergyRoles unset;
  unset.waterInLitres = false;
  EXPECT_FALSE(core::ChooseEnergyRoles(unset, all).waterInLitres);
  EXPECT_EQ(core::ChooseEnergyRoles(unset, all).grid, "31");
}

TEST(EnergyGuess, SolarOnlyWhereItIsUnambiguous) {
  // Each meter gets a power of 100 and only a meter-kind entry, so name and kind alone decide the
  // choice.
  auto meter = [](std::string id, std::string name, std::string_view kind) {
    Device d = Meter(std::move(id), 100, {{std::string(meta::kMeterKind), std::string(kind)}});
    d.Name = std::move(name);
    return d;
  };
  // A device of the solar type with a name that says nothing, as another backend might report it.
  auto solar = [](std::string id) {
    Device d;
    d.ID = std::move(id);
    d.Name = "Roof";
    d.Type = core::types::kSolar;
    return d;
  };
  struct Case {
    const char* what;
    std::vector<Device> devices;
    std::string solar;
    bool uncertain;
  };
  // The rules these cases pin down are as follows. A producing kind outranks a sunny name. Two
  // candidates give no choice, marked uncertain. "PV" counts only as a whole word. A gas kind is
  // never solar.
  const std::vector<Case> cases{
      {"a heat pump's meter is no solar",
       {meter("1", "Heat Pump kWh", meterkind::kElectricity)},
       "",
       false},
      {"a meter set up as producing",
       {meter("1", "Inverter", meterkind::kProduction),
        meter("2", "Solar", meterkind::kElectricity)},
       "1",
       false},
      {"two producing meters",
       {meter("1", "East", meterkind::kProduction), meter("2", "West", meterkind::kProduction)},
       "",
       true},
      {"named", {meter("1", "Fotovoltaico tetto", meterkind::kElectricity)}, "1", false},
      {"PV as a word", {meter("1", "PV-dak", meterkind::kElectricity)}, "1", false},
      {"PV inside a word", {meter("1", "PVC pump", meterkind::kElectricity)}, "", false},
      {"a gas meter named solar is gas", {meter("1", "Solar gas", meterkind::kGas)}, "", false},
      {"two named", {meter("1", "Solar A", meterkind::kElectricity), solar("2")}, "", true},
      {"a solar device of another backend", {solar("9")}, "9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is guessed from its own devices alone, with no server roles involved.
    const EnergyRoles r = core::GuessEnergyRoles(c.devices);
    EXPECT_EQ(r.solar, c.solar);
    EXPECT_EQ(r.solarUncertain, c.uncertain);
  }
}

TEST(EnergyOverview, RecordedServer) {
  const auto devices = RecordedList("energy/getdevices-energy.json");
  // The recorded server: grid 28 takes 0 W and feeds back 1450 W, solar gives 2350 W, and battery
  // 512 reads −800 W.
  const EnergyOverview o = core::ComputeEnergyOverview(RecordedRoles(), devices);
  EXPECT_TRUE(o.configured);
  EXPECT_TRUE(o.grid.found);
  // "0 Watt" taken, "1450 Watt" fed back.
  EXPECT_EQ(o.grid.flow, GridFlow::Export);
  EXPECT_EQ(o.grid.powerW, 1450);
  EXPECT_EQ(o.grid.importW, 0);
  EXPECT_EQ(o.grid.exportW, 1450);
  EXPECT_EQ(o.grid.importedToday, (Quantity{2997.579, "kWh"}));
  EXPECT_EQ(o.grid.exportedToday, (Quantity{700.41, "kWh"}));
  EXPECT_EQ(o.solar.powerW, 2350);
  EXPECT_EQ(o.solar.producedToday, (Quantity{0, "kWh"}));
  // "-800 Watt": discharging.
  EXPECT_EQ(o.battery.flow, BatteryFlow::Discharging);
  // The battery's power is reported as a positive magnitude. The direction lives in flow.
  EXPECT_EQ(o.battery.powerW, 800);
  EXPECT_EQ(o.battery.chargePercent, 64);
  EXPECT_EQ(o.gas.today, (Quantity{0, "m³"}));
  // The water is reported in litres because RecordedRoles sets waterInLitres.
  EXPECT_EQ(o.water.today, (Quantity{0, "L"}));
  // 0 − 1450 + 2350 + 800.
  EXPECT_EQ(o.home.powerW, 1700);
  // A battery's day is not known.
  EXPECT_FALSE(o.home.usedToday);

  // A device the server names but the list lacks.
  EnergyRoles gone = RecordedRoles();
  gone.solar = "999";
  // A named device that the list lacks keeps its id but is not found. Without solar power, the
  // home's power cannot be summed either.
  const EnergyOverview without = core::ComputeEnergyOverview(gone, devices);
  EXPECT_EQ(without.solar.deviceID, "999");
  EXPECT_FALSE(without.solar.found);
  EXPECT_FALSE(without.solar.powerW);
  EXPECT_FALSE(without.home.powerW);
}

TEST(EnergyOverview, FiguresFromTheParts) {
  // The grid meter's value is the power taken. Fed-back power goes in the return entry only when
  // nonzero, and the day's import is 5.5 kWh.
  auto grid = [](double taken, double fedBack) {
    Metadata m{{std::string(meta::kMeterKind), std::string(meterkind::kGrid)},
               {std::string(meta::kToday), 5.5},
               {std::string(meta::kTodayUnit), std::string("kWh")}};
    if (fedBack != 0) m[meta::kPowerReturn] = fedBack;
    return Meter("g", taken, std::move(m));
  };
  // The solar day is given in Wh: 3000 Wh counts as 3 kWh, so home today is 5.5 + 3 = 8.5.
  auto solar = [](double w) {
    return Meter(
        "s", w,
        {{std::string(meta::kToday), 3000.0}, {std::string(meta::kTodayUnit), std::string("Wh")}});
  };
  // A battery with a signed value and no metadata. Positive means charging and negative means
  // discharging, as the cases expect.
  auto battery = [](double w) { return Meter("b", w, {}); };
  Device charge;
  charge.ID = "c";
  // A charge of 130 lies outside 0–100, so it tests the clamp below.
  charge.Value = int64_t{130};
  charge.Unit = "%";

  struct Case {
    const char* what;
    std::vector<Device> devices;
    bool solarUncertain;
    GridFlow grid;
    std::optional<double> gridW;
    BatteryFlow battery;
    std::optional<double> homeW;
    std::optional<double> homeToday;
  };
  // The expected values work out as follows. A grid-only meter at −300 W is export. Import 0.4 W
  // is idle but still counts toward home. Sums below zero stay at 0, e.g. 500 − 900. A kWh battery
  // reading or any named-but-absent part leaves home unknown.
  const std::vector<Case> cases{
      {"import, nothing else",
       {grid(1200, 0)},
       false,
       GridFlow::Import,
       1200,
       BatteryFlow::Idle,
       1200,
       5.5},
      {"export with the sun",
       {grid(0, 1450), solar(2350)},
       false,
       GridFlow::Export,
       1450,
       BatteryFlow::Idle,
       900,
       8.5},
      {"a meter's signed value",
       {Meter("g", -300, {})},
       false,
       GridFlow::Export,
       300,
       BatteryFlow::Idle,
       0,
       std::nullopt},
      {"a flicker is idle", {grid(0.4, 0)}, false, GridFlow::Idle, 0, BatteryFlow::Idle, 0.4, 5.5},
      {"the battery charging",
       {grid(200, 0), solar(2000), battery(1500)},
       false,
       GridFlow::Import,
       200,
       BatteryFlow::Charging,
       700,
       std::nullopt},
      {"the battery discharging",
       {grid(0, 0), battery(-800)},
       false,
       GridFlow::Idle,
       0,
       BatteryFlow::Discharging,
       800,
       std::nullopt},
      {"readings apart in time stay at zero",
       {grid(0, 900), solar(500)},
       false,
       GridFlow::Export,
       900,
       BatteryFlow::Idle,
       0,
       8.5},
      {"no grid: no home",
       {solar(2000), battery(100)},
       false,
       GridFlow::Idle,
       std::nullopt,
       BatteryFlow::Charging,
       std::nullopt,
       std::nullopt},
      {"the named solar missing",
       {grid(100, 0), battery(0)},
       false,
       GridFlow::Import,
       100,
       BatteryFlow::Idle,
       std::nullopt,
       std::nullopt},
      {"a battery reading in kWh is no power",
       {grid(100, 0), solar(0), Meter("b", 12, {}, "kWh")},
       false,
       GridFlow::Import,
       100,
       BatteryFlow::Idle,
       std::nullopt,
       std::nullopt},
      {"kW",
       {Meter("g", 1.5, {}, "kW")},
       false,
       GridFlow::Import,
       1500,
       BatteryFlow::Idle,
       1500,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnergyRoles roles;
    roles.grid = "g";
    // Roles come from the devices present, so a case drops solar or battery by leaving its device
    // out. Grid is always named, so "no grid" means its device is absent.
    for (const Device& d : c.devices) {
      if (d.ID == "s") roles.solar = "s";
      if (d.ID == "b") roles.batteryPower = "b";
    }
    // The parts a case leaves out only by losing their device.
    if (std::string(c.what) == "the named solar missing") roles.solar = "s";
    roles.solarUncertain = c.solarUncertain;
    const EnergyOverview o = core::ComputeEnergyOverview(roles, c.devices);
    EXPECT_EQ(o.grid.flow, c.grid);
    EXPECT_EQ(o.grid.powerW, c.gridW);
    EXPECT_EQ(o.battery.flow, c.battery);
    EXPECT_EQ(o.home.powerW, c.homeW);
    // Only the day's value is compared. The unit is left out because the kWh/Wh mix is already
    // folded into 8.5.
    EXPECT_EQ(o.home.usedToday ? std::optional(o.home.usedToday->value) : std::nullopt,
              c.homeToday);
  }

  // Velmo could not tell which meter is the solar one: the home's use is not known.
  EnergyRoles uncertain;
  uncertain.grid = "g";
  uncertain.solarUncertain = true;
  const std::vector<Device> one{grid(300, 0)};
  EXPECT_FALSE(core::ComputeEnergyOverview(uncertain, one).home.powerW);
  EXPECT_FALSE(core::ComputeEnergyOverview(uncertain, one).home.usedToday);

  // The battery's charge, kept within 0-100; water in the server's unit.
  EnergyRoles roles;
  roles.batteryCharge = "c";
  roles.water = "w";
  roles.waterInLitres = false;
  // Water's day is 3610 L. The device unit and the server's setting, not the day's own unit,
  // decide the output unit.
  const std::vector<Device> water{charge, Meter("w", 987.65,
                                                {{std::string(meta::kToday), int64_t{3610}},
                                                 {std::string(meta::kTodayUnit), std::string("L")}},
                                                "m³")};
  const EnergyOverview o = core::ComputeEnergyOverview(roles, water);
  EXPECT_EQ(o.battery.chargePercent, 100);
  EXPECT_TRUE(o.battery.chargeFound);
  // The charge is found, but battery.found stays false because no battery power device is named.
  EXPECT_FALSE(o.battery.found);
  ASSERT_TRUE(o.water.today);
  EXPECT_EQ(o.water.today->unit, "m³");
  // With litres off, 3610 L becomes 3.61 m³. With litres on, the same reading stays 3610 L.
  EXPECT_DOUBLE_EQ(o.water.today->value, 3.61);
  roles.waterInLitres = true;
  EXPECT_EQ(core::ComputeEnergyOverview(roles, water).water.today, (Quantity{3610, "L"}));
}

TEST(EnergyBars, TodayByHourAndThisMonthByDay) {
  FakeDomoticz server;
  domoticz::DomoticzProvider p(ConfigFor(server));
  const core::Context ctx;
  // Registers the device's recorded answer and reads it through the provider, because graph
  // requests need the device, not just its idx.
  auto recorded = [&](int idx) {
    server.OnFile("type=command&param=getdevices&rid=" + std::to_string(idx),
                  "graphs/getdevices-rid-" + std::to_string(idx) + ".json");
    auto d = p.GetDevice(ctx, std::to_string(idx));
    EXPECT_TRUE(d);
    return d ? *d : Device{};
  };
  auto graph = [&](int idx, const char* range, core::EnergyPeriod period) {
    // A kWh meter's day is asked for as the server's page asks: the 5-minute power view.
    const bool method1 = idx == 26 && std::string(range) == "day";
    const std::string name =
        "counter-" + std::to_string(idx) + "-" + range + (method1 ? "-method1" : "");
    const std::string query = "type=command&param=graph&sensor=counter&idx=" + std::to_string(idx) +
                              "&range=" + range + (method1 ? "&method=1" : "");
    server.OnFile(query, "graphs/" + name + ".json");
    auto g = p.GetDeviceGraph(ctx, recorded(idx), core::GraphRangeFor(period));
    EXPECT_TRUE(g) << name;
    return g ? *g : core::Graph{};
  };
  // The recordings were made on 2026-12-15 at 09:47.
  const core::Instant now =
      core::Instant::FromCivil(2026, 12, 15, 9, 47, 0, core::TimeZoneKind::Local);
  // Turns each point's time in seconds into a local hour, so the bars can be checked by clock
  // hour.
  auto hours = [](const core::Graph& g) {
    std::vector<int> out;
    for (const auto& p : g.series.front().points) {
      out.push_back(core::Instant(core::Instant::TimePoint(std::chrono::seconds(p.time)),
                                  core::TimeZoneKind::Local)
                        .Civil()
                        .hour);
    }
    return out;
  };

  // The smart meter's day: the hours since midnight, 00:00 to 09:00.
  const auto day = core::EnergyBars(graph(28, "day", core::EnergyPeriod::TodayByHour),
                                    core::EnergyPeriod::TodayByHour, now);
  ASSERT_EQ(day.series.size(), 1u);
  EXPECT_EQ(day.range, core::GraphRange::Day);
  EXPECT_EQ(day.series[0].unit, "kWh");
  EXPECT_EQ(day.series[0].style, core::GraphStyle::Bars);
  // There are ten bars, 00 through 09. The hour just begun at 09:47 is kept, and later hours are
  // not invented.
  EXPECT_EQ(hours(day), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  ASSERT_TRUE(day.series[0].total);

  // A kWh meter's day (5-minute power beside hourly energy): only the energy bars.
  const auto kwh = core::EnergyBars(graph(26, "day", core::EnergyPeriod::TodayByHour),
                                    core::EnergyPeriod::TodayByHour, now);
  ASSERT_EQ(kwh.series.size(), 1u);
  // The answer mixes 5-minute power with hourly energy. Only the usage series survives, and it
  // starts at midnight.
  EXPECT_EQ(kwh.series[0].key, core::graphkey::kUsage);
  EXPECT_EQ(hours(kwh).front(), 0);

  // Water in litres: the day's m³ times 1000.
  const auto waterGraph = graph(30, "day", core::EnergyPeriod::TodayByHour);
  const auto water = core::EnergyBars(waterGraph, core::EnergyPeriod::TodayByHour, now, "L");
  EXPECT_EQ(water.series[0].unit, "L");
  const auto m3 = core::EnergyBars(waterGraph, core::EnergyPeriod::TodayByHour, now);
  EXPECT_EQ(m3.series[0].unit, "m³");
  ASSERT_EQ(water.series[0].points.size(), m3.series[0].points.size());
  // Litres are the m³ values times 1000, point for point and in the total.
  EXPECT_NEAR(*water.series[0].total, *m3.series[0].total * 1000, 1e-9);
  // A unit of another kind is no conversion.
  EXPECT_EQ(
      core::EnergyBars(waterGraph, core::EnergyPeriod::TodayByHour, now, "kWh").series[0].unit,
      "m³");

  // The month: 1 to 15 December of the answer's 15 November to 15 December.
  const auto month = core::EnergyBars(graph(28, "month", core::EnergyPeriod::MonthByDay),
                                      core::EnergyPeriod::MonthByDay, now);
  ASSERT_EQ(month.series.size(), 1u);
  EXPECT_EQ(month.range, core::GraphRange::Month);
  ASSERT_EQ(month.series[0].points.size(), 15u);
  const core::CivilTime first =
      core::Instant(core::Instant::TimePoint(std::chrono::seconds(month.series[0].points[0].time)),
                    core::TimeZoneKind::Local)
          .Civil();
  EXPECT_EQ(first.month, 12);
  EXPECT_EQ(first.day, 1);
  // The last row is today's, worked out by the server: 1.784 + 1.481 kWh.
  EXPECT_NEAR(month.series[0].points.back().value, 3.265, 1e-9);

  // A graph without bars gives no series.
  core::Graph line;
  line.series.push_back(
      core::NewSeries(core::graphkey::kTemperature, "°C", core::GraphStyle::Line));
  line.series[0].points.push_back({0, 1});
  EXPECT_TRUE(core::EnergyBars(line, core::EnergyPeriod::TodayByHour, now).series.empty());
}

TEST(EnergyDemo, AHouseThatFollowsTheSun) {
  // Noon in June: the roof produces, the battery stores, the home's use adds up.
  core::ManualClock clock(
      core::Instant::FromCivil(2025, 6, 21, 12, 0, 0, core::TimeZoneKind::Local));
  mock::MockProvider p(clock);
  const core::Context ctx;
  // The demo provider must be connected before it answers roles or devices.
  ASSERT_TRUE(p.Connect(ctx));
  auto roles = p.GetEnergyRoles(ctx);
  ASSERT_TRUE(roles);
  EXPECT_TRUE(roles->configured);
  auto devices = p.GetDevicesByIDs(ctx, roles->DeviceIDs());
  ASSERT_TRUE(devices);
  EXPECT_EQ(devices->size(), 6u);

  // Charging counts as a positive load and discharging as a negative one. Five values each rounded
  // by up to 0.5 W can drift 2.5 W, hence the 3 W tolerance.
  auto check = [&](const EnergyOverview& o) {
    ASSERT_TRUE(o.grid.importW && o.grid.exportW && o.solar.powerW && o.battery.powerW &&
                o.home.powerW && o.battery.chargePercent);
    const double battery =
        o.battery.flow == BatteryFlow::Charging ? *o.battery.powerW : -*o.battery.powerW;
    // Rounded to whole watts each.
    EXPECT_NEAR(*o.home.powerW, *o.grid.importW - *o.grid.exportW + *o.solar.powerW - battery, 3);
    EXPECT_GE(*o.battery.chargePercent, 0);
    EXPECT_LE(*o.battery.chargePercent, 100);
  };
  const EnergyOverview noon = core::ComputeEnergyOverview(*roles, *devices);
  check(noon);
  EXPECT_GT(*noon.solar.powerW, 1000);
  EXPECT_EQ(noon.battery.flow, BatteryFlow::Charging);
  ASSERT_TRUE(noon.solar.producedToday && noon.gas.today && noon.water.today);
  EXPECT_GT(noon.solar.producedToday->value, 1);
  EXPECT_GT(noon.water.today->value, 50);
  EXPECT_EQ(noon.water.today->unit, "L");

  // Night: no sun; the readings move on as time does, and are pushed.
  clock.Set(core::Instant::FromCivil(2025, 6, 21, 23, 0, 0, core::TimeZoneKind::Local));
  // Moving the clock and simulating returns the devices that changed, at least four. They are then
  // read back through GetDevices.
  const auto changed = p.SimulateEnergy();
  EXPECT_GE(changed.size(), 4u);
  const EnergyOverview night = core::ComputeEnergyOverview(*roles, *p.GetDevices(ctx));
  check(night);
  EXPECT_EQ(*night.solar.powerW, 0);
  EXPECT_NE(night.battery.flow, BatteryFlow::Charging);
  // Produced today only grows across the day, so 23:00 reads more than noon.
  EXPECT_GT(night.solar.producedToday->value, noon.solar.producedToday->value);
  // Nothing moved: nothing to push.
  EXPECT_TRUE(p.SimulateEnergy().empty());

  // Velmo's own choice over the demo finds the same meters, all but the battery.
  const EnergyRoles guess = core::GuessEnergyRoles(*p.GetDevices(ctx));
  EXPECT_EQ(guess.grid, roles->grid);
  EXPECT_EQ(guess.solar, roles->solar);
  EXPECT_EQ(guess.gas, roles->gas);
  EXPECT_EQ(guess.water, roles->water);

  // Today's bars of the grid meter: what it took, hour by hour.
  auto g = p.GetDeviceGraph(ctx, *p.GetDevice(ctx, mock::kDemoGridID), core::GraphRange::Day);
  ASSERT_TRUE(g);
  const auto today = core::EnergyBars(*g, core::EnergyPeriod::TodayByHour, clock.Now());
  ASSERT_EQ(today.series.size(), 1u);
  // At 23:00 there are 24 bars, because the hour that has just started counts as one.
  EXPECT_EQ(today.series[0].points.size(), 24u);  // 23:00, just begun, too
  // Two minutes after midnight today has the hour just begun, not nothing.
  clock.Set(core::Instant::FromCivil(2025, 6, 22, 0, 2, 0, core::TimeZoneKind::Local));
  g = p.GetDeviceGraph(ctx, *p.GetDevice(ctx, mock::kDemoGridID), core::GraphRange::Day);
  ASSERT_TRUE(g);
  EXPECT_EQ(
      core::EnergyBars(*g, core::EnergyPeriod::TodayByHour, clock.Now()).series.at(0).points.size(),
      1u);
  // The monthly water graph stays in m³, even though the overview shows water in litres.
  auto water =
      p.GetDeviceGraph(ctx, *p.GetDevice(ctx, mock::kDemoWaterID), core::GraphRange::Month);
  ASSERT_TRUE(water);
  EXPECT_EQ(water->series[0].unit, "m³");
}

TEST(EnergyCli, OneDocumentFromTheServerOrTheDemo) {
  FakeDomoticz server;
  server.OnFile("type=command&param=getversion", "getversion.json");
  server.OnFile(kDashboard, "energy/getenergydashboarddevices.json");
  server.OnFile(kEnergyRid, "energy/getdevices-energy.json");
  server.OnFile(kAllDevices, "energy/getdevices-energy.json");
  // Connection arguments shared by the runs against the fake server. The demo run replaces them
  // with --demo.
  const std::vector<std::string> at{"--host", FakeDomoticz::kHost, "--port",
                                    std::to_string(server.Port())};
  auto args = at;
  args.push_back("energy");

  auto set = test::RunCli(args);
  ASSERT_EQ(set.code, 0) << set.err;
  // Splits the output into JSON documents, and exactly one is expected.
  auto docs = test::Docs(set.out);
  ASSERT_EQ(docs.size(), 1u);
  const nlohmann::json want = nlohmann::json::parse(R"({
    "configured": true,
    "grid": {"device": "28", "found": true, "direction": "export",
             "power": {"value": 1450, "unit": "W"}, "import": {"value": 0, "unit": "W"},
             "export": {"value": 1450, "unit": "W"},
             "today": {"imported": {"value": 2997.579, "unit": "kWh"},
                       "exported": {"value": 700.41, "unit": "kWh"}}},
    "solar": {"device": "511", "found": true, "power": {"value": 2350, "unit": "W"},
              "today": {"produced": {"value": 0, "unit": "kWh"}}},
    "battery": {"device": "512", "found": true, "charge_device": "513",
                "direction": "discharging", "power": {"value": 800, "unit": "W"},
                "charge": {"value": 64, "unit": "%"}},
    "gas": {"device": "29", "found": true, "today": {"used": {"value": 0, "unit": "m³"}}},
    "water": {"device": "30", "found": true, "today": {"used": {"value": 0, "unit": "L"}}},
    "home": {"power": {"value": 1700, "unit": "W"}, "today": {"used": null}}
  })");
  EXPECT_EQ(docs[0], want) << docs[0].dump(2);
  // The connection check, the settings, one read of the six devices.
  auto requests = server.Requests();
  // Three requests: the version check, the dashboard settings, then one six-id read. Configured
  // roles never need the whole list.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].query, "param=getenergydashboarddevices&type=command");
  EXPECT_EQ(requests[2].query, "param=getdevices&rid=28,29,30,511,512,513&type=command");

  // Never set up: Velmo's choice from the whole list, and no battery.
  server.OnFile(kDashboard, "energy/getenergydashboarddevices-unset.json");
  server.ClearRequests();
  auto unset = test::RunCli(args);
  ASSERT_EQ(unset.code, 0) << unset.err;
  docs = test::Docs(unset.out);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["configured"], false);
  EXPECT_EQ(docs[0]["grid"]["device"], "28");
  EXPECT_EQ(docs[0]["solar"]["device"], "511");
  EXPECT_TRUE(docs[0]["battery"].is_null());
  // 0 − 1450 + 2350.
  EXPECT_EQ(docs[0]["home"]["power"]["value"], 900);
  EXPECT_EQ(server.Requests().back().query,
            "filter=all&order=[Order]&param=getdevices&plan=0&type=command&used=true");

  // The demo: every part named, the figures adding up.
  auto demo = test::RunCli({"--demo", "energy"});
  ASSERT_EQ(demo.code, 0) << demo.err;
  docs = test::Docs(demo.out);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["configured"], true);
  for (const char* part : {"grid", "solar", "battery", "gas", "water"}) {
    EXPECT_EQ(docs[0][part]["found"], true) << part;
  }
  EXPECT_EQ(docs[0]["battery"]["charge"]["unit"], "%");
  EXPECT_FALSE(docs[0]["home"]["power"].is_null());

  // No arguments.
  args.push_back("now");
  // An extra word after "energy" is a usage error, exit code 2.
  EXPECT_EQ(test::RunCli(args).code, 2);
}

TEST(EnergyJson, UnsetPartsAndUnknownReadingsAreNull) {
  // Grid is named but not found. Water is found with a sum that has a floating tail. Every other
  // part is left unset.
  EnergyOverview o;
  o.grid.deviceID = "1";
  o.water.deviceID = "2";
  o.water.found = true;
  o.water.today = Quantity{987.65 + 0.1 + 0.2, "m³"};
  const auto j = core::ToJson(o);
  EXPECT_EQ(j["configured"], false);
  EXPECT_FALSE(j["grid"]["found"].get<bool>());
  EXPECT_TRUE(j["grid"]["direction"].is_null());
  EXPECT_TRUE(j["grid"]["power"].is_null());
  EXPECT_TRUE(j["grid"]["today"]["imported"].is_null());
  // A part with no device id becomes null as a whole, while a named part keeps its keys with null
  // readings.
  EXPECT_TRUE(j["solar"].is_null());
  EXPECT_TRUE(j["battery"].is_null());
  EXPECT_TRUE(j["gas"].is_null());
  // Rounded to thousandths, without a binary tail.
  EXPECT_EQ(j["water"]["today"]["used"]["value"].dump(), "987.95");
  EXPECT_TRUE(j["home"]["power"].is_null());
}

}  // namespace velmo
