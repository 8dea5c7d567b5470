/*
 * Tests the icon layer: DeviceIconNameResolved choosing a drawing name from a device's type,
 * status and image name; ColorText and ColoredIcon filling a template's {{COLOR}} placeholder and
 * caching the result per name and colour; DeviceAccent choosing a colour per device; and the
 * theme, whose changes raise ThemeGeneration and empty the icon cache. IconsTest applies the light
 * theme before and after each test because the theme is process-wide state that several tests
 * switch. The last test runs six worker threads against ColoredIcon while another thread keeps
 * calling NotifyThemeChanged, checking that every icon handed out is complete and carries the
 * colour asked for.
 */
#include <gtest/gtest.h>

#include <QSvgRenderer>
#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "look/accent.h"
#include "look/device_icons.h"
#include "look/icon_cache.h"
#include "look/theme.h"
#include "models/device.h"
#include "models/device_icon.h"

using namespace velmo;
using core::DeviceIconNameResolved;
using look::ColoredIcon;
using look::DeviceAccent;

namespace {

// Every test here starts from the light theme and leaves it behind.
class IconsTest : public ::testing::Test {
 protected:
  void SetUp() override { look::ApplyTheme("light"); }
  void TearDown() override { look::ApplyTheme("light"); }
};

// Only when rawStatus is given does the device get metadata, holding it under "raw_status"; the
// alarm-panel accent cases read that value before the status.
core::Device device(std::string type, std::string status,
                    std::optional<core::Value> rawStatus = std::nullopt) {
  core::Device d;
  d.ID = "x";
  d.Type = std::move(type);
  d.Status = std::move(status);
  if (rawStatus) {
    d.Metadata = std::make_shared<const core::Metadata>(core::Metadata{{"raw_status", *rawStatus}});
  }
  return d;
}

// Formats as #aarrggbb, so accent comparisons also cover the alpha channel.
std::string hex(const QColor& c) {
  return c.name(QColor::HexArgb).toStdString();
}

}  // namespace

TEST_F(IconsTest, IconChoiceByImageNameThenType) {
  struct Case {
    const char* type;
    const char* status;
    const char* image;
    const char* want;
  };
  // Matching on type is case-sensitive ("Sensor_temp" falls back to "sensor"); an image name such
  // as "dimmer" can ignore the status altogether; and known image names that map elsewhere win
  // over the type.
  const Case cases[] = {
      // "Lit" types show their "on" drawing for an unknown status; image names need exactly "on".
      {"light", "unknown", "", "light_on"},
      {"light", "unknown", "Light", "light_off"},
      {"light", "on", "Light", "light_on"},
      {"light", "off", "", "light_off"},
      {"switch", "unknown", "", "switch_on"},
      {"switch", "unknown", "switch", "switch_off"},
      {"shutter", "unknown", "", "shutter_open"},
      {"shutter", "unknown", "blinds_percentage", "shutter_closed"},
      {"shutter", "on", "blinds_inverted", "shutter_open"},
      {"dimmer", "off", "", "dimmer_off"},
      {"dimmer", "unknown", "", "dimmer_on"},
      {"dimmer", "off", "dimmer", "dimmer"},
      {"dimmer", "on", "dimmer", "dimmer"},
      // The "_on"/"_off" image names do not force a state.
      {"switch", "on", "lightbulb_off", "light_on"},
      {"switch", "off", "lightbulb_on", "light_off"},
      // Types that need exactly "on".
      {"lock", "on", "", "lock_closed"},
      {"lock", "off", "", "lock_open"},
      {"lock", "unknown", "", "lock_open"},
      {"door", "unknown", "", "door_closed"},
      {"door", "on", "", "door_open"},
      {"sensor_door", "on", "", "door_sensor_open"},
      {"sensor", "on", "door", "door_sensor_open"},
      {"sensor", "off", "contact", "contact_closed"},
      {"sensor", "on", "contact", "contact_open"},
      {"sensor_motion", "unknown", "", "motion_off"},
      {"sensor", "on", "motion", "motion_on"},
      {"switch", "on", "power_toggle", "power_toggle_on"},
      {"switch", "off", "power_toggle", "power_toggle_off"},
      // Unknown image names fall back to the type.
      {"media_player", "on", "media", "media_on"},
      {"media_player", "off", "none", "media_off"},
      {"switch", "off", "custom", "switch_off"},
      {"switch", "off", "light", "switch_off"},
      // Image names that map to another drawing name.
      {"sensor", "off", "text", "info"},
      {"sensor", "off", "pushoff", "button"},
      {"sensor", "off", "usage", "watt"},
      {"sensor", "off", "security", "keypad"},
      {"sensor", "off", "current", "ampere"},
      {"sensor", "off", "freezemeter", "freeze"},
      {"sensor", "off", "temperature", "temp"},
      // Types with one drawing, and the fallback.
      {"ac_unit", "on", "", "ac"},
      {"rgb_light", "off", "", "rgb"},
      {"power_meter", "unknown", "", "power"},
      {"energy_meter", "unknown", "", "energy"},
      {"sensor_pressure", "unknown", "", "pressure"},
      {"alarm_panel", "on", "", "keypad"},
      {"sensor_flood", "on", "", "flood"},
      {"Sensor_temp", "unknown", "", "sensor"},
      {"vacuum", "on", "", "sensor"},
      {"", "", "", "sensor"},
  };
  // The trace joins type, status and image so a failing case names its own row.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "/" + c.status + "/" + c.image);
    EXPECT_EQ(DeviceIconNameResolved(c.type, c.status, c.image), c.want);
  }
}

// Every name the choice can produce has a drawing of its own (a typo would show "sensor").
TEST_F(IconsTest, EveryChosenNameHasADrawing) {
  // The set of drawn names is what every chosen name is checked against.
  const auto& names = look::IconNames();
  const std::set<std::string_view> drawn(names.begin(), names.end());
  // The image names mix ones the choice knows, ones it maps to other drawings and ones it ignores;
  // each is combined with every device type and four statuses, including "error", which the choice
  // table above never uses.
  const char* images[] = {"",
                          "tv",
                          "uv",
                          "hue",
                          "lux",
                          "fan",
                          "gas",
                          "rain",
                          "text",
                          "info",
                          "wind",
                          "push",
                          "pushoff",
                          "leaf",
                          "door",
                          "fire",
                          "smoke",
                          "usage",
                          "power",
                          "group",
                          "alarm",
                          "panel",
                          "keypad",
                          "security",
                          "alarm_panel",
                          "alert",
                          "clock",
                          "scene",
                          "siren",
                          "water",
                          "phone",
                          "Light",
                          "lightbulb",
                          "lightbulb_on",
                          "lightbulb_off",
                          "motion",
                          "switch",
                          "laptop",
                          "blinds",
                          "blinds_stop",
                          "blinds_inverted",
                          "blinds_percentage",
                          "dimmer",
                          "speaker",
                          "voltage",
                          "heating",
                          "printer",
                          "counter",
                          "current",
                          "contact",
                          "cooling",
                          "computer",
                          "doorbell",
                          "humidity",
                          "harddisk",
                          "selector",
                          "fireplace",
                          "amplifier",
                          "barometer",
                          "irrigation",
                          "percentage",
                          "visibility",
                          "freezemeter",
                          "temperature",
                          "power_toggle"};
  for (std::string_view type : core::AllDeviceTypes()) {
    for (const char* status : {"on", "off", "unknown", "error"}) {
      for (const char* image : images) {
        const auto name = DeviceIconNameResolved(type, status, image);
        // ASSERT stops at the first unknown name, and the message shows the whole combination that
        // produced it.
        ASSERT_TRUE(drawn.contains(name))
            << type << "/" << status << "/" << image << " -> " << name;
      }
    }
  }
  // These names are checked for drawings too, though the choice loop above is not shown producing
  // them.
  for (const char* extra : {"history", "star_on", "star_off", "error", "alert"}) {
    EXPECT_TRUE(drawn.contains(extra)) << extra;
  }
}

TEST_F(IconsTest, ColorTextIsLowerCasePremultipliedRgb) {
  struct Case {
    QColor color;
    const char* want;
  };
  const Case cases[] = {
      {QColor(255, 193, 7), "#ffc107"},
      {QColor(0x12, 0xab, 0xff), "#12abff"},
      {QColor(0, 0, 0), "#000000"},
      {QColor(255, 255, 255, 128), "#808080"},  // alpha dropped after premultiplying
      {QColor(200, 100, 50, 0), "#000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(look::ColorText(c.color), c.want);
  }
}

TEST_F(IconsTest, ColoredIconFillsEveryColourAndIsCachedPerNameAndColour) {
  core::Device lit;
  lit.Type = "light";
  lit.Status = "on";
  const auto amber = look::DeviceIcon(lit, QColor(255, 193, 7));
  // The cached name is the drawing name followed by ColorText and ".svg".
  EXPECT_EQ(amber->Name(), "light_on#ffc107.svg");
  const std::string svg = amber->Svg().toStdString();
  EXPECT_EQ(svg.find("{{COLOR}}"), std::string::npos);
  EXPECT_NE(svg.find("#ffc107"), std::string::npos);
  EXPECT_TRUE(QSvgRenderer(amber->Svg()).isValid());

  // Same name and colour return the same object; changing one channel by one step gives another.
  EXPECT_EQ(ColoredIcon("light_on", QColor(255, 193, 7)), amber);
  EXPECT_NE(ColoredIcon("light_on", QColor(255, 193, 8)), amber);
  // Names sharing a drawing still keep separate entries.
  EXPECT_NE(ColoredIcon("light_off", QColor(0, 0, 0)), ColoredIcon("dimmer_off", QColor(0, 0, 0)));
  // A caller's own template is filled the same way.
  const auto own =
      ColoredIcon("probe", R"(<svg fill="{{COLOR}}" stroke="{{COLOR}}"/>)", QColor(1, 2, 3));
  EXPECT_EQ(own->Svg().toStdString(), R"(<svg fill="#010203" stroke="#010203"/>)");
}

TEST_F(IconsTest, ThemeChangeRaisesGenerationAndEmptiesTheCache) {
  const auto before = ColoredIcon("fan", QColor(0, 151, 167));
  ASSERT_GT(look::IconCacheSize(), 0u);
  const uint64_t gen = look::ThemeGeneration();

  // One notification raises the generation by exactly one and clears the cache; an icon asked for
  // afterwards is a new object with identical SVG, while the old one stays usable by whoever holds
  // it.
  look::NotifyThemeChanged();
  EXPECT_EQ(look::ThemeGeneration(), gen + 1);
  EXPECT_EQ(look::IconCacheSize(), 0u);
  const auto after = ColoredIcon("fan", QColor(0, 151, 167));
  EXPECT_NE(after, before);
  EXPECT_EQ(after->Svg(), before->Svg());

  // ApplyTheme counts as one more change and clears the cache as well.
  look::ApplyTheme("dark");
  EXPECT_EQ(look::ThemeGeneration(), gen + 2);
  EXPECT_EQ(look::IconCacheSize(), 0u);
}

TEST_F(IconsTest, RenderedImagesFollowSizeAndPixelRatio) {
  const auto icon = ColoredIcon("history", QColor(0x6b, 0x70, 0x78));
  const QImage small = icon->Image(18);
  // A pixel ratio of 2.0 doubles the pixel size (18 becomes 36 × 36) and stores the ratio on the
  // image, so it still lays out at 18.
  const QImage sharp = icon->Image(18, 2.0);
  EXPECT_EQ(small.size(), QSize(18, 18));
  EXPECT_EQ(sharp.size(), QSize(36, 36));
  EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
  EXPECT_EQ(icon->Pixmap(41).size(), QSize(41, 41));
  // The second request is served from the icon's own cache.
  EXPECT_EQ(icon->Image(18).cacheKey(), small.cacheKey());
}

TEST_F(IconsTest, AccentColours) {
  const std::string placeholder = "placeholder";
  struct Case {
    core::Device device;
    std::string want;  // #aarrggbb, or "placeholder"
  };
  // Status "unknown" and "off" both fall to the placeholder for lights, while some sensors keep
  // their colour in any status. For the alarm panel a string raw status decides, "Normal" defers
  // to an "on" status, and a non-string raw status (2) is ignored like an absent one.
  const Case cases[] = {
      {device("light", "on"), "#ffffc107"},
      {device("light", "unknown"), placeholder},
      {device("light", "off"), placeholder},
      {device("dimmer", "on"), "#ffff9800"},
      {device("rgb_light", "on"), "#ffe91e63"},
      {device("switch", "on"), "#ff388e3c"},
      {device("outlet", "on"), "#ff0288d1"},
      {device("shutter", "on"), "#ff795548"},
      {device("door", "on"), "#ffe65100"},
      {device("lock", "on"), "#ff00897b"},
      {device("fan", "on"), "#ff0097a7"},
      {device("thermostat", "on"), "#fff4511e"},
      {device("humidifier", "on"), "#ff039be5"},
      {device("ac_unit", "on"), "#ff039be5"},
      {device("media_player", "on"), "#ff5e35b1"},
      {device("scene", "on"), "#ff00796b"},
      {device("group", "on"), "#ff00796b"},
      {device("automation", "on"), "#ff00796b"},
      {device("automation", "off"), placeholder},
      {device("selector", "on"), "#ff3949ab"},
      {device("sensor_motion", "on"), "#ffff5722"},
      {device("sensor_door", "on"), "#ffc62828"},
      {device("sensor_door", "off"), placeholder},
      {device("sensor_flood", "on"), "#ffb71c1c"},
      {device("sensor_flood", "unknown"), "#ff4caf50"},
      {device("sensor_smoke", "off"), "#ff4caf50"},
      {device("button", "off"), "#ff546e7a"},
      {device("camera", "unknown"), "#ff37474f"},
      {device("solar", "off"), "#fffdd835"},
      {device("power_meter", "unknown"), "#fffb8c00"},
      {device("energy_meter", "unknown"), "#fffb8c00"},
      {device("sensor_pressure", "unknown"), "#ff607d8b"},
      {device("sensor_air", "unknown"), "#ff4caf50"},
      {device("sensor_lux", "unknown"), "#ffffd600"},
      {device("sensor_uv", "unknown"), "#ff9c27b0"},
      {device("sensor_rain", "unknown"), "#ff2196f3"},
      {device("sensor_wind", "unknown"), "#ff64b5f6"},
      {device("sensor_visibility", "unknown"), "#ff26a69a"},
      {device("vacuum", "on"), placeholder},
      {device("Light", "on"), placeholder},
      // Security panel: the raw state first, then the status.
      {device("alarm_panel", "off", std::string("Alert")), "#ffb71c1c"},
      {device("alarm_panel", "off", std::string("Arm Away")), "#ffc62828"},
      {device("alarm_panel", "off", std::string("Armed Away")), "#ffc62828"},
      {device("alarm_panel", "on", std::string("Arm Home")), "#fff57c00"},
      {device("alarm_panel", "off", std::string("Armed Home")), "#fff57c00"},
      {device("alarm_panel", "off", std::string("Normal")), "#ff388e3c"},
      {device("alarm_panel", "on", std::string("Normal")), "#ffc62828"},
      {device("alarm_panel", "on"), "#ffc62828"},
      {device("alarm_panel", "unknown"), "#ff388e3c"},
      {device("alarm_panel", "off", int64_t{2}), "#ff388e3c"},
  };
  // Placeholder cases resolve to the theme being tested, since the two themes' placeholders differ
  // (checked at the end).
  for (const char* theme : {"light", "dark"}) {
    look::ApplyTheme(theme);
    const std::string themePlaceholder = hex(look::ThemeColor(look::ColorName::Placeholder));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(theme) + ": " + c.device.Type + "/" + c.device.Status);
      // The darkest accents have a lighter shade of their own on a dark background (below).
      const bool lighter = std::string_view(theme) == "dark" && c.device.Status == "on" &&
                           (c.device.Type == "shutter" || c.device.Type == "selector");
      if (lighter) continue;
      EXPECT_EQ(hex(DeviceAccent(c.device)), c.want == placeholder ? themePlaceholder : c.want);
    }
  }
  // These run while the dark theme from the last loop pass is still applied.
  EXPECT_EQ(hex(DeviceAccent(device("shutter", "on"))), "#ffbc8f7c");
  EXPECT_EQ(hex(DeviceAccent(device("selector", "on"))), "#ff8c9eff");

  // An alert sensor takes its level's colour; a colour lamp that is on, its own.
  auto with = [](const char* type, const char* status, core::Metadata m) {
    core::Device d = device(type, status);
    d.Metadata = std::make_shared<const core::Metadata>(std::move(m));
    return d;
  };
  // Alert levels 4 and 9 give the same colour, so levels above 4 do not change it here.
  EXPECT_EQ(hex(DeviceAccent(with("sensor", "off", {{"alert_level", int64_t{4}}}))), "#ffe53935");
  EXPECT_EQ(hex(DeviceAccent(with("sensor", "off", {{"alert_level", int64_t{9}}}))), "#ffe53935");
  // A readable colour in the metadata is used as is; an unreadable one falls back to the type's
  // own accent, the same as the plain rgb_light row above.
  EXPECT_EQ(hex(DeviceAccent(with("rgb_light", "on", {{"color", std::string("#00a0ff")}}))),
            "#ff00a0ff");
  EXPECT_EQ(hex(DeviceAccent(with("rgb_light", "on", {{"color", std::string("nonsense")}}))),
            "#ffe91e63");
  EXPECT_NE(hex(look::LightTheme().placeholder), hex(look::DarkTheme().placeholder));
}

// The temperature and humidity accents must equal the theme's colorTemp and colorHumidity in each
// variant, and the card background is the theme's button colour.
TEST_F(IconsTest, TemperatureAndHumidityColoursFollowTheVariant) {
  struct Case {
    const char* theme;
    QColor temp, humidity;
  };
  const Case cases[] = {
      {"light", QColor(21, 101, 192), QColor(30, 136, 229)},
      {"dark", QColor(100, 181, 246), QColor(79, 195, 247)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.theme);
    look::ApplyTheme(c.theme);
    EXPECT_EQ(look::colorTemp(), c.temp);
    EXPECT_EQ(look::colorHumidity(), c.humidity);
    EXPECT_EQ(DeviceAccent(device("sensor_temp", "unknown")), c.temp);
    EXPECT_EQ(DeviceAccent(device("sensor_humidity", "unknown")), c.humidity);
    EXPECT_EQ(look::cardBgColor(), look::CurrentTheme().button);
  }
}

// Many threads asking for and rendering the same few icons while the theme changes: every
// answer is a complete icon of the colour asked for.
TEST_F(IconsTest, CacheIsSafeFromManyThreads) {
  const std::vector<std::string_view> names = {"light_on", "fan", "keypad", "star_on", "history"};
  const std::vector<QColor> colors = {QColor(255, 193, 7), QColor(0, 151, 167),
                                      QColor(0x6b, 0x70, 0x78)};
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> workers;
  // Six workers make 400 requests each; the index mix (i + t for the name, i × 7 + t for the
  // colour) lets threads hit the same keys at the same time.
  for (int t = 0; t < 6; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        const auto name = names[static_cast<size_t>(i + t) % names.size()];
        const QColor& color = colors[static_cast<size_t>(i * 7 + t) % colors.size()];
        const auto icon = ColoredIcon(name, color);
        // The expected name is built the same way as the cache names, so an icon filled with the
        // wrong colour shows up as a mismatch.
        const std::string want = std::string(name) + look::ColorText(color) + ".svg";
        if (!icon || icon->Name() != want || icon->Svg().contains("{{COLOR}}")) ++bad;
        // Every 50th request also renders at 18, 19 or 20 pixels, exercising each icon's image
        // cache while the theme changes.
        if (i % 50 == 0 && icon->Image(18 + (i % 3)).isNull()) ++bad;
      }
    });
  }
  // The notifier keeps clearing the cache until every worker has finished, so lookups and clears
  // overlap the whole time.
  std::thread notifier([&] {
    while (!stop) {
      look::NotifyThemeChanged();
      std::this_thread::yield();
    }
  });
  for (auto& w : workers)
    w.join();
  // Stop is set only after the workers have joined, so the notifier runs for their whole lifetime.
  stop = true;
  notifier.join();
  EXPECT_EQ(bad.load(), 0);
}
