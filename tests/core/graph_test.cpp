// History charts: the server's recorded graph answers read into series, the request each
// device kind makes, the demo's series, and the JSON the command-line client prints.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "backend/domoticz/device_decoding.h"
#include "backend/domoticz/domoticz_provider.h"
#include "backend/domoticz/graph.h"
#include "backend/mock/mock_graph.h"
#include "backend/mock/mock_provider.h"
#include "models/device_json.h"
#include "support/bytes.h"
#include "support/fake_domoticz.h"
#include "util/manual_clock.h"

namespace velmo {
namespace {

using core::Graph;
using core::GraphRange;
using core::GraphSeries;
using core::GraphStyle;
namespace graphkey = core::graphkey;

const std::filesystem::path kGraphs = std::filesystem::path(VELMO_FIXTURES_DIR) / "domoticz/graphs";

// A parsed answer kept alive with its parser.
struct Parsed {
  // Declared first so it is built before parser and root, which read from it and must not outlive
  // it.
  std::string body;
  domoticz::json::Parser parser;
  // Starts as a failure and is replaced by the parse result in the constructor body.
  core::Result<domoticz::json::element> root = core::Fail("");
  explicit Parsed(std::string text) : body(std::move(text)) { root = parser.Parse(body); }
};

// Decodes the server's listing of device idx; a failed parse, decode or an empty result fails the
// test and yields a default device so the caller can go on.
core::Device RecordedDevice(int idx) {
  Parsed p(test::ReadFile(kGraphs / ("getdevices-rid-" + std::to_string(idx) + ".json")));
  EXPECT_TRUE(p.root.has_value());
  auto d = domoticz::decodeFirstDevice(*p.root);
  EXPECT_TRUE(d && *d);
  return d && *d ? **d : core::Device{};
}

// Parses and decodes within one scope so the parsed element is used while its parser and text are
// alive; a parse failure is passed on as the error.
core::Result<Graph> DecodeText(std::string text, const domoticz::GraphPlan& plan) {
  Parsed p(std::move(text));
  if (!p.root) return std::unexpected(p.root.error());
  return domoticz::decodeGraph(*p.root, plan);
}

// The recorded answer `file` read as device `idx` reads it for `range`.
Graph DecodeRecorded(const std::string& file, int idx, GraphRange range) {
  // The plan comes from the recorded device, so each case checks both the plan chosen for the
  // device and the decoding; on any failure an empty graph is returned after the test is marked
  // failed.
  auto plan = domoticz::graphPlanFor(RecordedDevice(idx), range);
  EXPECT_TRUE(plan.has_value()) << file;
  if (!plan) return {};
  auto g = DecodeText(test::ReadFile(kGraphs / (file + ".json")), *plan);
  EXPECT_TRUE(g.has_value()) << file << ": " << (g ? "" : g.error().message);
  return g ? *g : Graph{};
}

// Epoch seconds of a local wall-clock time, the same reading the decoder gives the server's
// zoneless dates.
int64_t LocalSeconds(int y, int mo, int d, int h = 0, int mi = 0) {
  return std::chrono::duration_cast<std::chrono::seconds>(
             core::Instant::FromCivil(y, mo, d, h, mi, 0, core::TimeZoneKind::Local)
                 .Time()
                 .time_since_epoch())
      .count();
}

// Linear search by key; null when the graph has no such series.
const GraphSeries* Find(const Graph& g, std::string_view key) {
  for (const auto& s : g.series) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

struct RecordedCase {
  std::string file;
  int idx;
  GraphRange range;
  // The series in order: key, style, unit, points, first and last value.
  struct Expect {
    std::string_view key;
    GraphStyle style;
    std::string unit;
    // Number of points expected in the series, checked before the first and last values are read.
    size_t points;
    double first, last;
  };
  std::vector<Expect> series;
};

class RecordedGraphs : public ::testing::TestWithParam<RecordedCase> {};

TEST_P(RecordedGraphs, ReadAsTheDeviceReadsThem) {
  const RecordedCase& c = GetParam();
  const Graph g = DecodeRecorded(c.file, c.idx, c.range);
  // Series are compared by position, so order matters as well as count.
  ASSERT_EQ(g.series.size(), c.series.size()) << c.file;
  for (size_t i = 0; i < c.series.size(); ++i) {
    const auto& want = c.series[i];
    const GraphSeries& s = g.series[i];
    SCOPED_TRACE(c.file + " " + s.key);
    EXPECT_EQ(s.key, want.key);
    EXPECT_EQ(s.style, want.style);
    EXPECT_EQ(s.unit, want.unit);
    // Asserted first so that front and back are never taken on an empty series.
    ASSERT_EQ(s.points.size(), want.points);
    EXPECT_NEAR(s.points.front().value, want.first, 1e-6);
    EXPECT_NEAR(s.points.back().value, want.last, 1e-6);
    // Points must come back in increasing time, whatever order the rows had.
    EXPECT_TRUE(std::is_sorted(s.points.begin(), s.points.end(),
                               [](auto& a, auto& b) { return a.time < b.time; }));
    // Every recorded series must carry its figures, with the average between the extremes.
    ASSERT_TRUE(s.min && s.max && s.avg);
    EXPECT_LE(*s.min, *s.avg);
    EXPECT_LE(*s.avg, *s.max);
  }
}

using S = GraphStyle;
// Counts follow the rows: a day of five-minute readings gives 24 × 12 + 1 = 289 points, a week of
// days 8, a month 31, a year of days 366, hourly bars 25 and a year of bars 13.
INSTANTIATE_TEST_SUITE_P(
    Domoticz, RecordedGraphs,
    ::testing::Values(
        // 17-digit floats read as the reading they stand for; today's unrounded row kept.
        RecordedCase{"temp-14-day",
                     14,
                     GraphRange::Day,
                     {{graphkey::kTemperature, S::Line, "°C", 289, 19.6, 19.5}}},
        RecordedCase{"temp-14-month",
                     14,
                     GraphRange::Month,
                     {{graphkey::kTemperature, S::Line, "°C", 31, 19.54, 16.2279661016949}}},
        RecordedCase{"temp-14-year",
                     14,
                     GraphRange::Year,
                     {{graphkey::kTemperature, S::Line, "°C", 366, 17.81, 16.2279661016949}}},
        // Humidity and pressure come as text.
        RecordedCase{"temp-15-day",
                     15,
                     GraphRange::Day,
                     {{graphkey::kTemperature, S::Line, "°C", 289, 21.6, 21.5},
                      {graphkey::kHumidity, S::Line, "%", 289, 52, 51}}},
        RecordedCase{"temp-16-day",
                     16,
                     GraphRange::Day,
                     {{graphkey::kTemperature, S::Line, "°C", 289, 19.3, 19.2},
                      {graphkey::kHumidity, S::Line, "%", 289, 53, 54},
                      {graphkey::kPressure, S::Line, "hPa", 289, 1008, 996}}},
        RecordedCase{"temp-16-month",
                     16,
                     GraphRange::Month,
                     {{graphkey::kTemperature, S::Line, "°C", 31, 19.23, 15.9271186440678},
                      {graphkey::kHumidity, S::Line, "%", 31, 54, 65.1101694915254},
                      {graphkey::kPressure, S::Line, "hPa", 31, 1024, 996.533898305085}}},
        RecordedCase{"temp-37-day",
                     37,
                     GraphRange::Day,
                     {{graphkey::kSetpoint, S::Step, "°C", 289, 20.5, 20.5}}},
        RecordedCase{"temp-37-month",
                     37,
                     GraphRange::Month,
                     {{graphkey::kSetpoint, S::Step, "°C", 31, 19.57, 18.1864406779661}}},
        RecordedCase{"percentage-36-day",
                     36,
                     GraphRange::Day,
                     {{graphkey::kValue, S::Line, "%", 289, 76.2, 76.1}}},
        // kWh by day: the hourly "eu" rows are bars (kWh), the 5-minute rows the power line.
        RecordedCase{"counter-26-day-method1",
                     26,
                     GraphRange::Day,
                     {{graphkey::kUsage, S::Bars, "kWh", 25, 0.160, 0.472},
                      {graphkey::kPower, S::Line, "W", 289, 671, 642}}},
        RecordedCase{"counter-26-week",
                     26,
                     GraphRange::Week,
                     {{graphkey::kUsage, S::Bars, "kWh", 8, 13.252, 6.493}}},
        RecordedCase{"counter-26-month",
                     26,
                     GraphRange::Month,
                     {{graphkey::kUsage, S::Bars, "kWh", 31, 13.216, 6.493}}},
        // A year of days: one bar per month, 15 December to 15 December.
        RecordedCase{"counter-26-year",
                     26,
                     GraphRange::Year,
                     {{graphkey::kUsage, S::Bars, "kWh", 13, 228.366, 193.789}}},
        RecordedCase{"counter-28-week",
                     28,
                     GraphRange::Week,
                     {{graphkey::kUsage, S::Bars, "kWh", 8, 2.066 + 8.277, 1.784 + 1.481}}},
        RecordedCase{"counter-28-month",
                     28,
                     GraphRange::Month,
                     {{graphkey::kUsage, S::Bars, "kWh", 31, 12.066, 1.784 + 1.481}}},
        RecordedCase{"counter-28-year",
                     28,
                     GraphRange::Year,
                     {{graphkey::kUsage, S::Bars, "kWh", 13, 183.288, 152.323}}},
        RecordedCase{"counter-29-day",
                     29,
                     GraphRange::Day,
                     {{graphkey::kUsage, S::Bars, "m³", 25, 0.038, 0.110}}},
        RecordedCase{"counter-29-week",
                     29,
                     GraphRange::Week,
                     {{graphkey::kUsage, S::Bars, "m³", 8, 7.282, 3.036}}},
        RecordedCase{
            "counter-30-day", 30, GraphRange::Day, {{graphkey::kUsage, S::Bars, "m³", 25, 0, 0}}},
        RecordedCase{"counter-30-week",
                     30,
                     GraphRange::Week,
                     {{graphkey::kUsage, S::Bars, "m³", 8, 0.170, 0.100}}},
        RecordedCase{"counter-30-month",
                     30,
                     GraphRange::Month,
                     {{graphkey::kUsage, S::Bars, "m³", 31, 0.220, 0.100}}},
        RecordedCase{
            "rain-24-day", 24, GraphRange::Day, {{graphkey::kUsage, S::Bars, "mm", 24, 0, 0}}},
        RecordedCase{
            "rain-24-week", 24, GraphRange::Week, {{graphkey::kUsage, S::Bars, "mm", 8, 0, 0}}},
        RecordedCase{"rain-24-month",
                     24,
                     GraphRange::Month,
                     {{graphkey::kUsage, S::Bars, "mm", 31, 6.8, 0}}},
        RecordedCase{"wind-22-day",
                     22,
                     GraphRange::Day,
                     {{graphkey::kSpeed, S::Line, "m/s", 289, 7.6, 7.2},
                      {graphkey::kGust, S::Line, "m/s", 289, 10.5, 9.9}}},
        RecordedCase{"wind-22-month",
                     22,
                     GraphRange::Month,
                     {{graphkey::kSpeed, S::Line, "m/s", 31, 6.1, 7.7},
                      {graphkey::kGust, S::Line, "m/s", 31, 8.8, 12.8}}},
        RecordedCase{
            "uv-25-day", 25, GraphRange::Day, {{graphkey::kUV, S::Line, "UVI", 289, 0.1, 0.1}}},
        RecordedCase{
            "uv-25-month", 25, GraphRange::Month, {{graphkey::kUV, S::Line, "UVI", 31, 0.5, 0.1}}}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so temp-14-day becomes
      // temp_14_day.
      std::string name = info.param.file;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

TEST(DomoticzGraph, ServerFiguresAndTimes) {
  // Month rows carry the day's lowest and highest: the range's figures are those, not the
  // extremes of the daily averages.
  const Graph month = DecodeRecorded("temp-14-month", 14, GraphRange::Month);
  const GraphSeries& t = month.series.at(0);
  // These are the lowest daily low and highest daily high across the month, below and above
  // anything the averaged points reach.
  EXPECT_DOUBLE_EQ(*t.min, 13.4);
  EXPECT_DOUBLE_EQ(*t.max, 25.4);
  // Date-only month rows land on local midnight of their day.
  EXPECT_EQ(t.points.front().time, LocalSeconds(2026, 11, 15));
  // Day rows are local times without a zone, five minutes apart.
  const Graph day = DecodeRecorded("temp-14-day", 14, GraphRange::Day);
  EXPECT_EQ(day.series.at(0).points.front().time, LocalSeconds(2026, 12, 14, 9, 45));
  // 300 seconds is the five-minute step between day rows.
  EXPECT_EQ(day.series.at(0).points[1].time - day.series.at(0).points[0].time, 300);
  // Year bars start on the first of their month.
  const Graph year = DecodeRecorded("counter-26-year", 26, GraphRange::Year);
  // Point 0 is the partial first month; from index 1 each bar sits at local midnight on its
  // month's first day.
  EXPECT_EQ(year.series.at(0).points.at(1).time, LocalSeconds(2026, 1, 1));
}

TEST(DomoticzGraph, MetersQuirks) {
  // Water by day: "mu" is in raw counter ticks ("8", then "10.000"); the bars are "v" in m3 only.
  const Graph water = DecodeRecorded("counter-30-day", 30, GraphRange::Day);
  // 0.25 m³ is the sum of the v bars, and a maximum under 1 shows the counter ticks in mu never
  // leak into them.
  EXPECT_NEAR(*water.series.at(0).total, 0.25, 1e-9);
  EXPECT_LT(*water.series.at(0).max, 1.0);
  // P1 by day: power of both tariffs as the line, hourly energy worked out from it; "eg" appears
  // only from 11:35 on and changes nothing.
  const Graph p1 = DecodeRecorded("counter-28-day", 28, GraphRange::Day);
  const GraphSeries* power = Find(p1, graphkey::kPower);
  const GraphSeries* usage = Find(p1, graphkey::kUsage);
  ASSERT_TRUE(power && usage);
  // 288 power points here, against 289 for the kWh meter's day, since the recorded rows differ.
  EXPECT_EQ(power->points.size(), 288u);
  EXPECT_EQ(usage->points.size(), 25u);
  // 288 readings of 5 minutes: the day's energy is their sum over 12 per hour (less the first,
  // which only starts the count).
  double sum = 0;
  for (size_t i = 1; i < power->points.size(); ++i)
    sum += power->points[i].value;
  // Watts summed per five-minute step, divided by 12 for watt-hours and by 1000 for kWh: a steady
  // 600 W over the 287 counted steps gives 287 × 600 / 12 / 1000 = 14.35 kWh.
  EXPECT_NEAR(*usage->total, sum / 12 / 1000, 1e-6);
  // Only the offset within the hour is compared, so this checks the hourly bars start on a local
  // hour boundary.
  EXPECT_EQ(usage->points.front().time % 3600, LocalSeconds(2026, 12, 14, 9) % 3600);
  // The kWh meter by day is asked in the 5-minute view.
  auto plan = domoticz::graphPlanFor(RecordedDevice(26), GraphRange::Day);
  ASSERT_TRUE(plan);
  // graphMethod1 reports that the request carries method=1, the five-minute view.
  EXPECT_TRUE(domoticz::graphMethod1(*plan));
}

TEST(DomoticzGraph, WeekOnlyForMetersAndRain) {
  // Temperature-like, setpoint, percentage, wind and UV devices get month but no week plan; the
  // meters and rain below do get a week.
  for (int idx : {14, 15, 16, 37, 36, 22, 25}) {
    EXPECT_FALSE(domoticz::graphPlanFor(RecordedDevice(idx), GraphRange::Week)) << idx;
    EXPECT_TRUE(domoticz::graphPlanFor(RecordedDevice(idx), GraphRange::Month)) << idx;
  }
  for (int idx : {26, 28, 29, 30, 24}) {
    EXPECT_TRUE(domoticz::graphPlanFor(RecordedDevice(idx), GraphRange::Week)) << idx;
  }
  // The sensor names are case-sensitive on the server.
  EXPECT_EQ(domoticz::graphSensor(domoticz::GraphSource::Percentage), "Percentage");
}

TEST(DomoticzGraph, EmptyOddAndBrokenAnswers) {
  // A plan names the server sensor, the range and the unit given to the series.
  const domoticz::GraphPlan temp{domoticz::GraphSource::Temp, GraphRange::Day, "°C"};
  // No rows: the server leaves "result" out.
  for (const char* file : {"nodata-temp-1-day", "nodata-temp-1-month"}) {
    auto g = DecodeText(test::ReadFile(kGraphs / (std::string(file) + ".json")), temp);
    ASSERT_TRUE(g) << file;
    EXPECT_TRUE(g->Empty());
    EXPECT_TRUE(g->series.empty());
  }
  // A counter answer with no rows is empty in the same way.
  auto managed = DecodeText(test::ReadFile(kGraphs / "nodata-counter-33-month.json"),
                            {domoticz::GraphSource::Meter, GraphRange::Month, "kWh"});
  ASSERT_TRUE(managed);
  EXPECT_TRUE(managed->Empty());

  // A missing value, a value that is not a number, a row without a date: each costs only its
  // own point, never reads as zero.
  auto g = DecodeText(R"({"status":"OK","result":[
      {"d":"2026-12-14 10:00","te":20.5,"hu":"50"},
      {"d":"2026-12-14 10:05","hu":"51"},
      {"d":"2026-12-14 10:10","te":"abc","hu":"N/A"},
      {"d":"2026-12-14 10:15","te":true,"hu":"52 %"},
      {"te":99,"hu":"99"},
      {"d":"yesterday","te":99},
      {"d":"2026-12-14 10:20","te":"21.0","hu":53},
      "not a row", null]})",
                      temp);
  // Temperature survives only at 10:00 (number 20.5) and 10:20 (text "21.0"); a missing field,
  // "abc", true, a row without a date and an unreadable date each lose their point.
  ASSERT_TRUE(g) << g.error().message;
  ASSERT_EQ(g->series.size(), 2u);
  EXPECT_EQ(g->series[0].points,
            (std::vector<core::GraphPoint>{{LocalSeconds(2026, 12, 14, 10, 0), 20.5},
                                           {LocalSeconds(2026, 12, 14, 10, 20), 21.0}}));
  // Humidity keeps 50, 51 and 53, the 10:05 reading surviving though that row has no temperature;
  // "N/A", "52 %" and the dateless 99 are dropped.
  EXPECT_EQ(g->series[1].points.size(), 3u);
  // The minimum comes from the kept points only, so dropped values are not read as zero.
  EXPECT_DOUBLE_EQ(*g->series[0].min, 20.5);

  // Not a graph at all.
  EXPECT_FALSE(DecodeText(R"({"status":"OK","result":{"d":"2026-12-14"}})", temp));
  EXPECT_FALSE(DecodeText(R"([1,2])", temp));
}

TEST(DomoticzGraph, ParsesTheServersDates) {
  // A date alone means local midnight; minutes and optional seconds follow after a single space.
  EXPECT_EQ(domoticz::parseGraphDate("2026-11-15"), LocalSeconds(2026, 11, 15));
  EXPECT_EQ(domoticz::parseGraphDate("2026-12-14 09:45"), LocalSeconds(2026, 12, 14, 9, 45));
  EXPECT_EQ(domoticz::parseGraphDate("2026-12-14 09:45:30"),
            LocalSeconds(2026, 12, 14, 9, 45) + 30);
  // Rejected: empty, month 13, a one-digit hour, a T separator, a trailing space, one-digit
  // seconds and a short string.
  for (const char* bad : {"", "2026-13-01", "2026-12-14 9:45", "2026-12-14T09:45", "2026-12-14 ",
                          "2026-12-14 09:45:3", "01"}) {
    EXPECT_FALSE(domoticz::parseGraphDate(bad)) << bad;
  }
}

TEST(DomoticzGraph, ProviderAsksTheDevicesKindAndReportsServerErrors) {
  test::FakeDomoticz server;
  // The fake server answers each exact query string with the named fixture file.
  server.OnFile("type=command&param=graph&sensor=counter&idx=26&range=day&method=1",
                "graphs/counter-26-day-method1.json");
  server.OnFile("type=command&param=graph&sensor=Percentage&idx=36&range=month",
                "graphs/error-unknown-sensor.json");
  server.OnFile("type=command&param=graph&sensor=temp&idx=14&range=day",
                "graphs/error-bad-idx-abc.json");
  // The provider is pointed at the fake server's host and port.
  domoticz::Config cfg;
  cfg.Host = test::FakeDomoticz::kHost;
  cfg.Port = server.Port();
  auto provider = domoticz::NewProvider(cfg);
  const auto ctx = core::Context::Background();

  auto energy = provider->GetDeviceGraph(ctx, RecordedDevice(26), GraphRange::Day);
  ASSERT_TRUE(energy) << energy.error().message;
  EXPECT_EQ(energy->series.size(), 2u);
  // The request for the kWh meter used the counter sensor.
  EXPECT_EQ(server.Last().params.at("sensor"), "counter");

  // An error answer from the server comes back as a failed result.
  EXPECT_FALSE(provider->GetDeviceGraph(ctx, RecordedDevice(36), GraphRange::Month));
  // An empty body (the server's answer to a malformed index) is an unreadable answer.
  auto empty = provider->GetDeviceGraph(ctx, RecordedDevice(14), GraphRange::Day);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Kind(), core::ErrorKind::BadAnswer);
  // Nothing is asked for a range the kind does not have.
  const size_t before = server.Requests().size();
  auto week = provider->GetDeviceGraph(ctx, RecordedDevice(14), GraphRange::Week);
  ASSERT_FALSE(week);
  EXPECT_EQ(week.error().Kind(), core::ErrorKind::NotSupported);
  EXPECT_EQ(server.Requests().size(), before);
}

TEST(MockGraph, PlausibleAndRepeatable) {
  // A fixed local instant makes the generated series depend only on the clock, so repeated calls
  // match.
  core::ManualClock clock(
      core::Instant::FromCivil(2026, 12, 15, 9, 47, 0, core::TimeZoneKind::Local));
  mock::MockProvider provider(clock);
  const auto ctx = core::Context::Background();
  ASSERT_TRUE(provider.Connect(ctx));
  auto device = [&](const char* id) { return *provider.GetDevice(ctx, id); };

  auto temp = provider.GetDeviceGraph(ctx, device("s1"), GraphRange::Day);
  ASSERT_TRUE(temp);
  ASSERT_EQ(temp->series.size(), 2u);  // an indoor sensor: temperature and humidity
  EXPECT_EQ(temp->series[0].key, graphkey::kTemperature);
  EXPECT_EQ(temp->series[0].points.size(), 289u);
  EXPECT_EQ(temp->series[1].key, graphkey::kHumidity);
  EXPECT_GT(*temp->series[0].max - *temp->series[0].min, 1.0);  // a daily wave
  EXPECT_LT(*temp->series[0].max, 30.0);
  // Two calls with the same clock yield identical JSON.
  EXPECT_EQ(ToJson(*temp), ToJson(*provider.GetDeviceGraph(ctx, device("s1"), GraphRange::Day)));

  auto power = provider.GetDeviceGraph(ctx, device("e1"), GraphRange::Day);
  ASSERT_TRUE(power);
  const GraphSeries* usage = Find(*power, graphkey::kUsage);
  ASSERT_TRUE(usage && Find(*power, graphkey::kPower));
  EXPECT_GT(*usage->total, 3.0);  // a household's day, in kWh
  EXPECT_LT(*usage->total, 40.0);
  // Evening cooking uses more than the small hours.
  auto at = [&](int h) {
    for (const auto& p : usage->points) {
      if (p.time == LocalSeconds(2026, 12, 14, h)) return p.value;
    }
    return -1.0;
  };
  EXPECT_GT(at(19), 3 * at(3));

  auto month = provider.GetDeviceGraph(ctx, device("e1"), GraphRange::Month);
  ASSERT_TRUE(month);
  EXPECT_EQ(month->series.at(0).points.size(), 32u);  // 31 days and today
  auto year = provider.GetDeviceGraph(ctx, device("e1"), GraphRange::Year);
  ASSERT_TRUE(year);
  EXPECT_EQ(year->series.at(0).points.size(), 13u);  // by month
  // A sensor has no week graph, reported as NotSupported rather than as an empty graph.
  EXPECT_EQ(provider.GetDeviceGraph(ctx, device("s1"), GraphRange::Week).error().Kind(),
            core::ErrorKind::NotSupported);
  EXPECT_FALSE(provider.GetDeviceGraph(ctx, device("l1"), GraphRange::Day));
}

TEST(GraphJson, PrintsSeriesWithTheirFigures) {
  // A hand-built week of two bars, whose figures FillGraphStats works out: total 2.5 + 1.5 = 4.0,
  // minimum 1.5.
  Graph g;
  g.range = GraphRange::Week;
  GraphSeries s;
  s.key = graphkey::kUsage;
  s.unit = "kWh";
  s.style = GraphStyle::Bars;
  s.points = {{LocalSeconds(2026, 12, 14), 2.5}, {LocalSeconds(2026, 12, 15), 1.5}};
  g.series.push_back(s);
  core::FillGraphStats(g);
  const auto j = ToJson(g);
  // Range and style print as lowercase names.
  EXPECT_EQ(j["range"], "week");
  EXPECT_EQ(j["series"][0]["style"], "bars");
  EXPECT_EQ(j["series"][0]["total"], 4.0);
  EXPECT_EQ(j["series"][0]["min"], 1.5);
  EXPECT_EQ(j["series"][0]["points"].size(), 2u);
  EXPECT_EQ(j["series"][0]["points"][1]["value"], 1.5);
}

}  // namespace
}  // namespace velmo
