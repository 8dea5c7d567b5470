#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <functional>
#include <optional>

#include "backend/domoticz/domoticz_device.h"
#include "components/device_card.h"
#include "i18n/registry.h"
#include "look/accent.h"
#include "look/device_icons.h"
#include "look/icon_cache.h"
#include "look/theme.h"
#include "models/device_readings.h"
#include "models/device_text.h"
#include "support/fake_domoticz.h"
#include "ui/ui_support.h"
#include "util/manual_clock.h"

using namespace velmo::core;
using namespace velmo::components;
using namespace velmo::look;
using namespace std::chrono_literals;

namespace {

Instant At(int day, int h, int m) {
  return Instant::FromCivil(2025, 11, day, h, m, 0, TimeZoneKind::Local);
}

Device Dev(std::string type, std::string status, std::string name = "Lamp") {
  Device d;
  d.ID = "x1";
  d.Name = std::move(name);
  d.Type = std::move(type);
  d.Status = std::move(status);
  d.LastUpdate = At(3, 9, 30);
  return d;
}

std::string IconName(const IconPtr& icon) {
  return icon ? icon->Name() : std::string("<none>");
}

// Paints once into a scratch image, as the grid would.
void PaintOnce(const DeviceCard& card, const Clock& clock) {
  QImage img(kCardSizeLarge, kCardSizeLarge, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  card.Paint(&p, QRectF(0, 0, kCardSizeNormal, kCardSizeNormal), clock);
}

}  // namespace

TEST(CardNames, LinesBreakBetweenWordsAndCutOnlyAWordTooWide) {
  QFont font = QGuiApplication::font();
  font.setPixelSize(11);
  font.setBold(true);
  const QFontMetricsF fm(font);
  // Widths are measured in the font, so that the cases hold whatever its metrics.
  auto upTo = [&](const char* text) { return fm.horizontalAdvance(QString::fromUtf8(text)) + 0.5; };
  const struct {
    const char* name;
    double width;
    const char* line1;
    const char* line2;
  } cases[] = {
      {"Temp. Esterna", upTo("Temp. Esterna"), "Temp. Esterna", ""},
      {"Living Room Ceiling Lamp", upTo("Living Room Ceil"), "Living Room", "Ceiling Lamp"},
      {"Living Room Ceiling Lamp", upTo("Living Room Ceiling"), "Living Room Ceiling", "Lamp"},
      // Never inside a word: the whole word goes below.
      {"Climatizzatore Sala", upTo("Climatizzator"), "Climatizzat…", "Sala"},
      {"Sala Climatizzatore", upTo("Sala Climatizzator"), "Sala", "Climatizzatore"},
      {"Kitchen-Light-Main", upTo("Kitchen-Lig"), "Kitchen-", "Light-Main"},
      {"Luminosità Est.", upTo("Luminosità E"), "Luminosità", "Est."},
      // A rest wider than the second line ends with an ellipsis.
      {"Porta Garage Principale Nord", upTo("Porta Gar"), "Porta", "Garage P…"},
      {"", 50, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NameLines lines = SplitName(QString::fromUtf8(c.name), font, c.width);
    const QString line1 = QString::fromUtf8(c.line1), line2 = QString::fromUtf8(c.line2);
    if (line1.endsWith(u'…')) {
      EXPECT_TRUE(lines.line1.endsWith(u'…') && lines.line1.startsWith(line1.chopped(2)))
          << lines.line1.toStdString();
    } else {
      EXPECT_EQ(lines.line1, line1);
    }
    if (line2.endsWith(u'…')) {
      EXPECT_TRUE(lines.line2.endsWith(u'…') && lines.line2.startsWith(line2.chopped(2)))
          << lines.line2.toStdString();
    } else {
      EXPECT_EQ(lines.line2, line2);
    }
    EXPECT_LE(fm.horizontalAdvance(lines.line1), c.width);
    EXPECT_LE(fm.horizontalAdvance(lines.line2), c.width);
  }
}

TEST(CardLayout, NumbersForBothCardSizes) {
  const struct {
    double side;
    bool two;
    QRectF icon;
  } cases[] = {
      {108, false, QRectF(33.375, 24.875, 41.25, 41.25)},
      {108, true, QRectF(33.375, 30.875, 41.25, 41.25)},
      {148, false, QRectF(38.375, 29.875, 71.25, 71.25)},
      {148, true, QRectF(38.375, 35.875, 71.25, 71.25)},
      {40, false, QRectF(19.5, 18, 1, 1)},  // too small for an icon: one unit below the name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.side << (c.two ? " two lines" : " one line"));
    const double w = c.side, h = c.side, cc = h - 5;
    const CardLayout l = LayoutCard(QSizeF(w, h), c.two);
    EXPECT_EQ(l.icon, c.icon);
    EXPECT_EQ(l.bg, QRectF(0, 0, w, h));
    EXPECT_EQ(l.strip, QRectF(0, h - 5, w, 5));
    EXPECT_EQ(l.name1, QRectF(2, 2, w - 4, 14));
    EXPECT_EQ(l.name2, c.two ? QRectF(2, 16, w - 4, 14) : QRectF());
    EXPECT_EQ(l.history, QRectF(w - 20, cc - 25, 18, 18));
    EXPECT_EQ(l.favorite, QRectF(2, cc - 25, 18, 18));
    EXPECT_EQ(l.value, QRectF(22, cc - 28, w - 44, 13));
    EXPECT_EQ(l.time, QRectF(22, cc - 15, w - 44, 11));
    EXPECT_TRUE(l.unit.isEmpty());
  }
}

TEST(CardHitZones, FiveRegionsAndTheirEdges) {
  const struct {
    QPointF pos;
    CardZone zone;
  } cases[] = {
      {{50, 40}, CardZone::Body},       {{0, 0}, CardZone::Body},
      {{85.9, 74.9}, CardZone::Body},   {{100, 100}, CardZone::History},
      {{86, 75}, CardZone::History},    {{107, 107}, CardZone::History},
      {{5, 100}, CardZone::Favorite},   {{21.9, 75}, CardZone::Favorite},
      {{0, 107}, CardZone::Favorite},   {{50, 100}, CardZone::None},  // band between corners
      {{22, 75}, CardZone::None},       {{85.9, 75}, CardZone::None},
      {{100, 20}, CardZone::None},  // right edge band above the panel mark
      {{86, 74.9}, CardZone::Controls}, {{107, 49}, CardZone::Controls},  // the panel mark
      {{100, 48.9}, CardZone::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pos.x() << "," << c.pos.y());
    EXPECT_EQ(HitZone(QSizeF(108, 108), c.pos), c.zone);
  }
  // The zones follow the size: a 148 card's history corner starts at 126, 115.
  EXPECT_EQ(HitZone(QSizeF(148, 148), QPointF(126, 115)), CardZone::History);
  EXPECT_EQ(HitZone(QSizeF(148, 148), QPointF(125, 114)), CardZone::Body);
}

TEST(CardTaps, EachZoneAnswersOnlyWhereItDoesSomething) {
  Device d = Dev("light", "off");
  d.Controllable = true;
  DeviceCard card(d);
  const DeviceCard::Options plain, withStar{.favorite = true, .surround = {}};
  EXPECT_TRUE(card.Answers(CardZone::Body, plain));
  EXPECT_TRUE(card.Answers(CardZone::History, plain));
  // The star answers only where the page shows it.
  EXPECT_FALSE(card.Answers(CardZone::Favorite, plain));
  EXPECT_TRUE(card.Answers(CardZone::Favorite, withStar));
  EXPECT_FALSE(card.Answers(CardZone::None, withStar));
  // A plain light has no panel: its mark answers nothing.
  EXPECT_FALSE(card.Answers(CardZone::Controls, plain));

  // A device that cannot be operated ignores body taps; its history still opens.
  d.Controllable = false;
  card.Update(d);
  EXPECT_FALSE(card.Answers(CardZone::Body, plain));
  EXPECT_TRUE(card.Answers(CardZone::History, plain));

  // A dimmer has a panel.
  Device dimmer = Dev("dimmer", "on");
  dimmer.Controllable = true;
  EXPECT_TRUE(DeviceCard(dimmer).Answers(CardZone::Controls, plain));
}

class CardDrawing : public testing::Test {
 protected:
  void SetUp() override { velmo::look::ApplyTheme("light"); }
  ManualClock clock{At(3, 10, 0)};
};

TEST_F(CardDrawing, NormalCardTakesAccentIconAndTexts) {
  Device d = Dev("light", "on", "Living Room Ceiling Lamp");
  DeviceCard card(d);
  ASSERT_TRUE(card.Refresh(clock));
  PaintOnce(card, clock);  // the name is split for the width it is painted at
  const CardRenderState& r = card.rendered();
  EXPECT_EQ(r.strip, QColor(255, 193, 7));
  EXPECT_EQ(r.valueColor, QColor(255, 193, 7));
  EXPECT_EQ(r.value, QStringLiteral("On"));
  EXPECT_EQ(IconName(r.icon), "light_on#ffc107.svg");
  EXPECT_EQ(r.background, cardBgColor());
  EXPECT_EQ(r.outline, velmo::look::ThemeColor(velmo::look::ColorName::Shadow));
  EXPECT_EQ(r.name1, QStringLiteral("Living Room"));
  EXPECT_EQ(r.name2, QStringLiteral("Ceiling Lamp"));
  EXPECT_EQ(r.time, QStringLiteral("09:30:00"));
  EXPECT_EQ(IconName(r.historyIcon), "history#6b7078.svg");
  EXPECT_EQ(r.favoriteIcon, nullptr);  // no favourite action: no star

  // Off: the icon turns to the placeholder colour, the server image name picks the drawing.
  d.Status = "off";
  d.Metadata = std::make_shared<const Metadata>(Metadata{{"type_img", std::string("dimmer")}});
  card.Update(d);
  ASSERT_TRUE(card.Refresh(clock));
  EXPECT_EQ(IconName(r.icon), "dimmer#6b7078.svg");
  EXPECT_EQ(r.value, QStringLiteral("Off"));
}

TEST_F(CardDrawing, ErrorCardIsRedWhateverItsType) {
  for (const char* type : {"sensor", "alarm_panel", "light"}) {
    SCOPED_TRACE(type);
    Device d = Dev(type, "error");
    d.Value = std::string("ERR: campo mancante");
    DeviceCard card(d);
    card.Refresh(clock);
    const CardRenderState& r = card.rendered();
    EXPECT_EQ(r.background, QColor(255, 235, 235));
    EXPECT_EQ(r.outline, QColor(211, 47, 47));
    EXPECT_EQ(r.strip, QColor(211, 47, 47));
    EXPECT_EQ(r.value, QStringLiteral("ERROR"));  // in the language chosen
    EXPECT_EQ(r.valueColor, QColor(211, 47, 47));
    EXPECT_EQ(IconName(r.icon), "error#d32f2f.svg");
    EXPECT_EQ(r.time, QStringLiteral("09:30:00"));  // still follows the last update
  }
  {
    velmo::i18n::SetLanguage("it");
    DeviceCard card(Dev("light", "error"));
    card.Refresh(clock);
    EXPECT_EQ(card.rendered().value, QStringLiteral("ERRORE"));
    velmo::i18n::SetLanguage("en");
  }
  // The error fill stays light in the dark theme, and so must the texts on it stay dark.
  velmo::look::ApplyTheme("dark");
  DeviceCard card(Dev("sensor", "error"));
  card.Refresh(clock);
  EXPECT_GE(ContrastRatio(card.rendered().nameColor, card.rendered().background), 4.5);
  EXPECT_GE(ContrastRatio(card.rendered().timeColor, card.rendered().background), 3.0);
  velmo::look::ApplyTheme("light");
}

TEST_F(CardDrawing, StarFollowsThePagesOption) {
  Device d = Dev("light", "off");
  d.Favorite = true;
  DeviceCard card(d);
  const DeviceCard::Options star{.favorite = true, .surround = {}};
  ASSERT_TRUE(card.Refresh(star, clock));
  EXPECT_EQ(IconName(card.rendered().favoriteIcon), "star_on#ffb300.svg");
  d.Favorite = false;
  card.Update(d);
  card.Refresh(star, clock);
  EXPECT_EQ(IconName(card.rendered().favoriteIcon), "star_off#6b7078.svg");
  ASSERT_TRUE(card.Refresh({}, clock));
  EXPECT_EQ(card.rendered().favoriteIcon, nullptr);
}

TEST_F(CardDrawing, SensorsUpdatedSinceArmingShowTheirOnColour) {
  const struct {
    Instant update;
    QColor want;
  } cases[] = {
      {At(3, 10, 5), QColor(255, 87, 34)},                                           // after arming
      {At(3, 9, 55), velmo::look::ThemeColor(velmo::look::ColorName::Placeholder)},  // before
  };
  for (const auto& c : cases) {
    Device d = Dev("sensor_motion", "off");
    d.LastUpdate = c.update;
    DeviceCard card(d);
    card.SetAlarmContext(true, At(3, 10, 0));
    card.Refresh(clock);
    EXPECT_EQ(card.rendered().valueColor, c.want);
    EXPECT_EQ(card.rendered().value, QStringLiteral("Clear"));
  }
  // Disarming is noticed without an Update.
  Device d = Dev("sensor_motion", "off");
  d.LastUpdate = At(3, 10, 5);
  DeviceCard card(d);
  card.SetAlarmContext(true, At(3, 10, 0));
  card.Refresh(clock);
  card.SetAlarmContext(false, At(3, 10, 0));
  ASSERT_TRUE(card.Refresh(clock));
  EXPECT_EQ(card.rendered().valueColor,
            velmo::look::ThemeColor(velmo::look::ColorName::Placeholder));
}

TEST_F(CardDrawing, RedrawsOnlyWhenSomethingItWatchesChanged) {
  Device d = Dev("light", "on");
  DeviceCard card(d);
  ASSERT_TRUE(card.Refresh(clock));  // the first draw is always full
  EXPECT_FALSE(card.Refresh(clock));
  PaintOnce(card, clock);
  EXPECT_EQ(card.rendered().fullDraws, 1u);

  card.SetAlarmContext(false, Instant());  // the same context again
  EXPECT_FALSE(card.Refresh(clock));

  card.Update(d);  // an Update always redraws, even with an equal device
  EXPECT_TRUE(card.Refresh(clock));
  NotifyThemeChanged();  // so does a theme change
  EXPECT_TRUE(card.Refresh(clock));
  EXPECT_FALSE(card.Refresh(clock));
}

TEST_F(CardDrawing, TimeTextChangesOnlyWithTheLastUpdate) {
  Device d = Dev("light", "on");
  d.LastUpdate = At(2, 23, 0);
  ManualClock evening(At(2, 23, 30));
  DeviceCard card(d);
  card.Refresh(evening);
  EXPECT_EQ(card.rendered().time, QStringLiteral("23:00:00"));

  // After midnight an unchanged instant keeps its clock time, even through a full redraw.
  evening.Set(At(3, 0, 10));
  d.Value = int64_t{50};
  card.Update(d);
  ASSERT_TRUE(card.Refresh(evening));
  EXPECT_EQ(card.rendered().value, QStringLiteral("50"));
  EXPECT_EQ(card.rendered().time, QStringLiteral("23:00:00"));

  d.LastUpdate = At(2, 23, 5);
  card.Update(d);
  card.Refresh(evening);
  EXPECT_EQ(card.rendered().time, QStringLiteral("02/11/2025"));
}

TEST_F(CardDrawing, AChangedCardDrawsLikeANewOne) {
  // A changed card lays out again only what changed; whatever it kept must match.
  auto image = [&](const DeviceCard& card) {
    QImage img(kCardSizeNormal, kCardSizeNormal, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    card.Paint(&p, QRectF(0, 0, kCardSizeNormal, kCardSizeNormal), clock);
    return img;
  };
  Device d = Dev("light", "on", "Porch Light");
  DeviceCard card(d);
  const QImage first = image(card);
  struct Step {
    const char* what;
    std::function<void(Device&)> change;
  };
  const Step steps[] = {
      {"state and time", [](Device& x) { x.Status = "off", x.LastUpdate = At(3, 9, 41); }},
      {"back again", [](Device& x) { x.Status = "on", x.LastUpdate = At(3, 9, 30); }},
      {"a time on another day", [](Device& x) { x.LastUpdate = At(1, 8, 0); }},
      {"a value", [](Device& x) { x.Type = "sensor_temp", x.Value = 21.5; }},
      {"a name", [](Device& x) { x.Name = "Front Porch Light"; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(d);
    card.Update(d);
    EXPECT_EQ(image(card), image(DeviceCard(d)));
  }
  EXPECT_NE(image(card), first);
}

TEST_F(CardDrawing, LongValuesShrinkThenGetCutToTheirBox) {
  Device d = Dev("sensor_temp", "unknown");
  d.Value = 21.5;
  d.Unit = "°C";
  d.Metadata = std::make_shared<const Metadata>(Metadata{{"humidity", int64_t{55}}});
  DeviceCard card(d);
  PaintOnce(card, clock);
  const CardRenderState& r = card.rendered();
  // The humidity goes to the line under the temperature, after the card's own droplet.
  EXPECT_EQ(r.value, QStringLiteral("21.5 °C"));
  EXPECT_EQ(r.detail, QStringLiteral("55 %"));
  EXPECT_TRUE(r.humidityMark);
  EXPECT_FALSE(r.humidityImage.isNull());
  EXPECT_FALSE(r.layout.detail.isEmpty());

  d.Value = std::string("A long text that a small card cannot hold on one line");
  d.Metadata.reset();
  card.Update(d);
  PaintOnce(card, clock);
  EXPECT_TRUE(r.humidityImage.isNull()) << "no droplet without a humidity";
  EXPECT_TRUE(r.valueFont.bold());
  EXPECT_LE(QFontMetricsF(r.valueFont).horizontalAdvance(r.valueShown), r.layout.value.width());

  d.Value = 21.0;
  d.Metadata.reset();
  card.Update(d);
  PaintOnce(card, clock);
  EXPECT_EQ(r.valueShown, QStringLiteral("21 °C"));
  EXPECT_EQ(r.valueFont.pixelSize(), 10);
}

// Every device kind a real server sent fits its value line on a normal card: nothing is cut
// but the long texts of the text and alert sensors and the temperatures that carry a humidity,
// which shrink first and then give way at their end.
TEST_F(CardDrawing, RecordedKindsShowTheirWholeValueLine) {
  std::string body = velmo::test::FakeDomoticz::Fixture("getdevices-all.json");
  auto devices = velmo::domoticz::DecodeDeviceList(body);
  ASSERT_TRUE(devices);
  ASSERT_EQ(devices->size(), 54u);
  for (const char* theme : {"light", "dark"}) {
    velmo::look::ApplyTheme(theme);
    for (const Device& d : *devices) {
      SCOPED_TRACE(std::string(theme) + " " + d.ID + " " + d.Name);
      DeviceCard card(d);
      PaintOnce(card, clock);
      const CardRenderState& r = card.rendered();
      const bool text = d.ID == "41" || d.ID == "42";  // long texts of text and alert sensors
      if (Lookup(d.Metadata, meta::kHumidity) != nullptr || text) continue;
      // Two readings joined ("640 W · 0.82 kWh today") may not fit one line of this card: the
      // first one always shows whole.
      if (const qsizetype joined = r.value.indexOf(QStringLiteral(" \u00B7 ")); joined > 0) {
        EXPECT_TRUE(r.valueShown.startsWith(r.value.left(joined))) << r.valueShown.toStdString();
        continue;
      }
      EXPECT_EQ(r.valueShown, r.value);
      EXPECT_EQ(r.value.indexOf(QLatin1Char(';')), -1);
    }
  }
}

// Every reading a recorded record carries is on its card: the main one on the value line, the
// rest on the line under it (cut only at the card's edge), and all of it in the tooltip.
TEST_F(CardDrawing, RecordedKindsShowEveryReading) {
  std::string allBody = velmo::test::FakeDomoticz::Fixture("getdevices-all.json");
  std::string lowBody = velmo::test::FakeDomoticz::Fixture("getdevices-rid-battery-low.json");
  auto all = velmo::domoticz::DecodeDeviceList(allBody);
  auto low = velmo::domoticz::DecodeDeviceList(lowBody);
  ASSERT_TRUE(all && low);
  auto find = [&](const std::vector<Device>& list, const std::string& id) {
    for (const Device& d : list)
      if (d.ID == id) return d;
    ADD_FAILURE() << id;
    return Device();
  };
  const struct {
    const char* id;
    const char* main;
    const char* detail;
  } cases[] = {
      {"16", "12.8 °C", ""},
      {"17", "21.6 °C", "💧58 % · Comfortable · Dew point 13.0 °C"},
      {"18", "17.4 °C", "💧72 % · Wet · 1012 hPa · Rain · Dew point 12.3 °C"},
      {"19", "19.2 °C", "1013 hPa · Sunny"},
      {"20", "64 %", "Dry"},
      {"21", "1021.3 hPa", "Sunny"},
      {"22", "1.6 mm", "1.5 mm/h"},
      {"24", "5.2 m/s E", "Gust 8 m/s · 3.5 °C · Wind chill -1.2 °C"},
      {"30", "2105 W", "1.21 kWh today · Total 1526.1 kWh"},
      {"31", "640 W", "0.82 kWh today · Total 3581.7 kWh"},
      {"32", "0.67 m³ today", "Total 4569.01 m³"},
      {"44", "742 ppm", "Good"},
      {"11", "–", ""},
      {"52", "Disarmed", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const Device d = find(*all, c.id);
    const CardValueLines lines = CardValues(d);
    EXPECT_EQ(lines.main.toStdString(), c.main);
    // The droplet is the card's drawn mark, in the text's place.
    EXPECT_EQ((lines.humidityMark ? "💧" : "") + lines.detail.toStdString(), c.detail);
    DeviceCard card(d);
    PaintOnce(card, clock);
    const CardRenderState& r = card.rendered();
    EXPECT_EQ(r.layout.detail.isEmpty(), std::string_view(c.detail).empty());
    EXPECT_EQ(r.valueShown, r.value) << "the main reading is never cut";
    if (!r.detailShown.isEmpty()) {
      EXPECT_TRUE(r.detail.startsWith(r.detailShown.chopped(1)));
      const qreal textWidth = QFontMetricsF(r.detailFont).horizontalAdvance(r.detailShown);
      qreal left = r.detailText.at.x();
      if (lines.humidityMark) {
        // The droplet before the text, not over it, both within the line.
        ASSERT_FALSE(r.humidityImage.isNull());
        EXPECT_LE(r.humidityAt.x() + r.humidityImage.deviceIndependentSize().width(), left);
        left = r.humidityAt.x();
      }
      EXPECT_GE(left, r.layout.detail.left() - 1);
      EXPECT_LE(r.detailText.at.x() + textWidth, r.layout.detail.right() + 1);
    }
  }
  // Nothing is lost: the tooltip holds the value line and every further reading.
  for (const Device& d : *all) {
    SCOPED_TRACE(d.ID);
    const QString tip = CardDetails(d);
    EXPECT_TRUE(tip.startsWith(QString::fromStdString(DeviceStateText(d))));
    for (const DeviceReading& reading : DeviceReadings(d))
      EXPECT_TRUE(tip.contains(QString::fromStdString(reading.text))) << reading.text;
  }

  // A text sensor's whole text wraps onto the second line and ends with an ellipsis there.
  DeviceCard text(find(*all, "41"));
  PaintOnce(text, clock);
  const CardRenderState& t = text.rendered();
  EXPECT_TRUE(t.valueWrapped);
  EXPECT_TRUE(t.value.startsWith(t.valueShown));
  EXPECT_TRUE(t.detailShown.endsWith(u'…')) << t.detailShown.toStdString();
  EXPECT_GT(t.value.size(), 40) << "the whole text is in the data";
  EXPECT_TRUE(CardDetails(find(*all, "41")).contains(t.value));

  // A battery at 12 %: the card draws its mark; a full one none.
  DeviceCard weak(find(*low, "14"));
  PaintOnce(weak, clock);
  EXPECT_TRUE(weak.rendered().batteryLow);
  EXPECT_EQ(weak.rendered().batteryLevel, 12);
  EXPECT_TRUE(CardDetails(find(*low, "14")).contains(QStringLiteral("Battery: 12 %")));
  DeviceCard plain(find(*all, "16"));
  PaintOnce(plain, clock);
  EXPECT_FALSE(plain.rendered().batteryLow);
}
