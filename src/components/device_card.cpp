#include "components/device_card.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QStaticText>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "look/accent.h"
#include "look/device_icons.h"
#include "look/theme.h"
#include "models/device_control.h"
#include "models/device_health.h"
#include "models/device_readings.h"
#include "models/device_text.h"

namespace velmo::components {

using look::cardBgColor;
using look::ColoredIcon;
using look::DeviceAccent;
using look::IconPtr;
using look::Readable;
using look::ThemeGeneration;

using core::Device;

namespace {

std::atomic<int> gCardSize{kCardSizeNormal};

constexpr double kStripHeight = 5;
constexpr double kCornerRadius = 8;
constexpr double kCornerZone = 22;  // width of the corner hit zones
constexpr double kBottomZone = 33;  // height of the bottom band with the corners
constexpr double kCornerIcon = 18;
constexpr double kControlsZone = 26;  // height of the control panel's mark zone

// Card fonts follow the application font's family at fixed pixel sizes.
struct CardFonts {
  QFont appFont;
  QFont name, time, detail;
  // Bold, from 10 pixels down to 8 condensed: a value line shrinks a little before it is cut.
  QFont value[4];
  uint64_t generation = 0;  // counts the rebuilds, for what was fitted with the fonts
};

QFont Sized(const QFont& base, int px, bool bold) {
  QFont f = base;
  f.setPixelSize(px);
  f.setBold(bold);
  return f;
}

const CardFonts& Fonts() {
  static CardFonts fonts;
  static bool made = false;
  const QFont app = QGuiApplication::font();
  if (!made || !(app == fonts.appFont)) {
    fonts.appFont = app;
    fonts.name = Sized(app, 11, true);
    fonts.time = Sized(app, 8, false);
    fonts.detail = Sized(app, 8, false);
    fonts.value[0] = Sized(app, 10, true);
    fonts.value[1] = Sized(app, 9, true);
    fonts.value[2] = Sized(app, 9, true);
    fonts.value[3] = Sized(app, 8, true);
    fonts.value[2].setStretch(QFont::Condensed);
    fonts.value[3].setStretch(QFont::Condensed);
    ++fonts.generation;
    made = true;
  }
  return fonts;
}

QColor CardTextColor() {
  return look::ThemeColor(look::ColorName::Foreground);
}
QColor CardSubColor() {
  return look::ThemeColor(look::ColorName::Placeholder);
}
QColor CardStrokeColor() {
  return look::ThemeColor(look::ColorName::Shadow);
}

QString Fit(const QString& text, const QFont& font, double width) {
  const QFontMetricsF fm(font);
  if (fm.horizontalAdvance(text) <= width) return text;
  return fm.elidedText(text, Qt::ElideRight, width);
}

}  // namespace

void SetCardSize(int side) {
  gCardSize.store(side, std::memory_order_relaxed);
}
int CardSize() {
  return gCardSize.load(std::memory_order_relaxed);
}

NameLines SplitName(const QString& name, const QFont& font, qreal width) {
  const QFontMetricsF fm(font);
  if (fm.horizontalAdvance(name) <= width) return {name, {}};
  // Break opportunities: before a space (dropped) or after a hyphen, underscore or slash.
  qsizetype best = -1, restFrom = -1;
  for (qsizetype i = 1; i < name.size(); ++i) {
    const QChar c = name.at(i);
    qsizetype end = -1, from = -1;
    if (c.isSpace()) {
      end = i;
      from = i + 1;
    } else if ((name.at(i - 1) == u'-' || name.at(i - 1) == u'_' || name.at(i - 1) == u'/') &&
               !c.isSpace()) {
      end = i;
      from = i;
    }
    if (end < 0) continue;
    if (fm.horizontalAdvance(name.left(end).trimmed()) > width) break;
    best = end;
    restFrom = from;
  }
  NameLines out;
  if (best < 0) {
    // The first word alone is wider than a line: it is cut, and what follows it goes below.
    qsizetype wordEnd = 0;
    while (wordEnd < name.size() && !name.at(wordEnd).isSpace())
      ++wordEnd;
    out.line1 = fm.elidedText(name.left(wordEnd), Qt::ElideRight, width);
    restFrom = wordEnd;
  } else {
    out.line1 = name.left(best).trimmed();
  }
  const QString rest = name.mid(restFrom).trimmed();
  out.line2 =
      fm.horizontalAdvance(rest) <= width ? rest : fm.elidedText(rest, Qt::ElideRight, width);
  return out;
}

CardLayout LayoutCard(QSizeF size, bool twoNameLines, bool detailLine) {
  const double w = size.width(), h = size.height();
  const double c = h - kStripHeight;
  CardLayout l;
  l.bg = QRectF(0, 0, w, h);
  l.strip = QRectF(0, h - kStripHeight, w, kStripHeight);
  l.name1 = QRectF(2, 2, w - 4, 14);
  l.name2 = twoNameLines ? QRectF(2, 16, w - 4, 14) : QRectF();
  const double t = twoNameLines ? 30 : 18;
  const double lines = detailLine ? 43 : 30;  // the value line(s) and the time under the icon
  double s = std::max(1.0, std::min(0.75 * (c - 48), w - 8));
  if (detailLine) s = std::max(1.0, std::min(s, c - lines - t - 2));
  const double y = std::max(t, (c - lines - t - s) / 2 + t);
  l.icon = QRectF((w - s) / 2, y, s, s);
  l.history = QRectF(w - 20, c - 25, kCornerIcon, kCornerIcon);
  l.favorite = QRectF(2, c - 25, kCornerIcon, kCornerIcon);
  if (detailLine) {
    l.value = QRectF(22, c - 41, w - 44, 13);
    l.detail = QRectF(22, c - 28, w - 44, 13);
  } else {
    l.value = QRectF(22, c - 28, w - 44, 13);
  }
  l.unit = QRectF();
  l.time = QRectF(22, c - 15, w - 44, 11);
  l.controls = QRectF(w - 20, c - 50, kCornerIcon, kCornerIcon);
  // The battery mark on the left edge, across from the control panel's mark.
  l.battery = QRectF(4, c - 46, 16, 10);
  return l;
}

CardValueLines CardValues(const Device& d) {
  CardValueLines out;
  const QString value = QString::fromStdString(core::DeviceStateText(d));
  if (d.Status == core::status::kError) {
    out.main = value;
    return out;
  }
  // Two readings joined on the value line ("640 W · 0.82 kWh today", "21.6 °C  💧58 %"): the
  // first is the main one.
  QStringList rest;
  qsizetype cut = value.indexOf(QStringLiteral(" \u00B7 "));
  qsizetype skip = 3;
  const qsizetype wide = value.indexOf(QStringLiteral("  "));
  if (wide > 0 && (cut < 0 || wide < cut)) {
    cut = wide;
    skip = 2;
  }
  if (cut > 0) {
    out.main = value.left(cut);
    QString second = value.mid(cut + skip).trimmed();
    static const QString kDroplet = QString::fromUtf8("\U0001F4A7");
    if (second.startsWith(kDroplet)) {
      second.remove(0, kDroplet.size());
      out.humidityMark = true;
    }
    rest << second;
  } else {
    out.main = value;
  }
  using core::ReadingKind;
  for (const core::DeviceReading& r : core::DeviceReadings(d)) {
    switch (r.kind) {
      case ReadingKind::Battery:
      case ReadingKind::Signal:
        continue;
      // Words and units that say what they are on their own.
      case ReadingKind::Comfort:
      case ReadingKind::Pressure:
      case ReadingKind::Forecast:
      case ReadingKind::Temperature:
      case ReadingKind::Quality:
        rest << QString::fromStdString(r.text);
        break;
      default:
        rest << QString::fromStdString(r.label + " " + r.text);
        break;
    }
  }
  out.detail = rest.join(QStringLiteral(" \u00B7 "));
  return out;
}

QString CardDetails(const Device& d) {
  QString out = QString::fromStdString(core::DeviceStateText(d));
  for (const core::DeviceReading& r : core::DeviceReadings(d)) {
    out += QStringLiteral("\n") + QString::fromStdString(r.label + ": " + r.text);
  }
  return out;
}

CardZone HitZone(QSizeF size, QPointF pos) {
  const double w = size.width(), h = size.height();
  const double x = pos.x(), y = pos.y();
  if (x >= w - kCornerZone && y >= h - kBottomZone) return CardZone::History;
  if (x < kCornerZone && y >= h - kBottomZone) return CardZone::Favorite;
  if (x >= w - kCornerZone && y >= h - kBottomZone - kControlsZone && y < h - kBottomZone) {
    return CardZone::Controls;
  }
  if (y < h - kBottomZone && x < w - kCornerZone) return CardZone::Body;
  return CardZone::None;
}

namespace {
const Device& NoDevice() {
  static const Device none;
  return none;
}
}  // namespace

DeviceCard::DeviceCard() : device_(&NoDevice()) {}

DeviceCard::DeviceCard(Device device)
    : own_(std::make_unique<Device>(std::move(device))), device_(own_.get()) {}

DeviceCard::~DeviceCard() = default;

QSizeF DeviceCard::MinSize() {
  const int side = CardSize();
  return QSizeF(side, side);
}

void DeviceCard::Bind(const Device* device, bool armedActive, core::Instant armedSince) {
  // The store's records move when its list is replaced, unchanged: only Invalidate says that a
  // record changed.
  device_ = device;
  armedActive_ = armedActive;
  armedSince_ = armedSince;
}

void DeviceCard::Update(const Device& device) {
  if (own_) {
    *own_ = device;
  } else {
    own_ = std::make_unique<Device>(device);
    device_ = own_.get();
  }
  dirty_ = true;
}

bool DeviceCard::Answers(CardZone zone, const Options& options) const {
  switch (zone) {
    case CardZone::History:
      return true;
    case CardZone::Favorite:
      return options.favorite;
    case CardZone::Body:
      return device_->Controllable;
    case CardZone::Controls:
      return showsControls();
    case CardZone::None:
      break;
  }
  return false;
}

bool DeviceCard::showsControls() const {
  return device_->Controllable && core::ControlKindOf(*device_) != core::ControlKind::None;
}

bool DeviceCard::Refresh(const Options& options, const core::Clock& clock) const {
  const uint64_t before = r().fullDraws;
  applyDevice(false, options, clock);
  return r().fullDraws != before;
}

void DeviceCard::applyDevice(bool force, const Options& options, const core::Clock& clock) const {
  const Device& d = *device_;
  const uint64_t gen = ThemeGeneration();
  const bool full = force || dirty_ || !r().initialized || gen != r().cachedThemeGen;
  dirty_ = false;
  if (!full && d.ID == r().cachedID && d.Status == r().cachedStatus &&
      d.LastUpdate == r().cachedLastUpdate && d.Favorite == r().cachedFavorite &&
      options.favorite == r().cachedShowFavorite && armedActive_ == r().cachedArmedActive &&
      armedSince_.SameTime(r().cachedArmedSince)) {
    return;
  }
  ++r().fullDraws;
  r().initialized = true;

  const QColor accent = DeviceAccent(d);
  const bool on = d.Status == core::status::kOn;
  const QColor sub = CardSubColor();
  const QColor iconColor = on ? accent : sub;

  r().nameColor = CardTextColor();
  r().timeColor = sub;

  if (d.Status == core::status::kError) {
    r().background = kCardErrorBackground;
    r().outline = kCardErrorColor;
    r().strip = kCardErrorColor;
    r().icon = ColoredIcon("error", kCardErrorColor);
    r().value = QString::fromStdString(core::DeviceStateText(d));  // the error word
    r().detail.clear();
    r().humidityMark = false;
    r().valueColor = kCardErrorColor;
    // The error card's fill is light in every theme: keep its texts dark enough to read.
    r().nameColor = look::LightTheme().foreground;
    r().timeColor = look::LightTheme().placeholder;
  } else {
    r().background = cardBgColor();
    r().outline = CardStrokeColor();
    r().strip = accent;
    r().icon = look::DeviceIcon(d, Readable(iconColor, r().background, kCardIconContrast));
    const CardValueLines lines = CardValues(d);
    r().value = lines.main;
    r().detail = lines.detail;
    r().humidityMark = lines.humidityMark;
    r().valueColor = accent;
  }
  r().batteryLow = d.Status != core::status::kError && core::BatteryLow(d);
  r().batteryLevel = core::BatteryLevelOf(d).value_or(-1);

  if (d.Name != r().cachedName) {
    r().cachedName = d.Name;
    r().nameWidth = -1;  // split again at the next layout, which knows the width
  }

  if (!(d.LastUpdate == r().cachedLastUpdate)) {
    r().time = QString::fromStdString(core::FormatTimeAgo(d.LastUpdate, clock));
  }

  if (armedActive_ && d.LastUpdate.After(armedSince_)) {
    Device asOn = d;
    asOn.Status = core::status::kOn;
    r().valueColor = DeviceAccent(asOn);
  }

  r().valueInk = Readable(r().valueColor, r().background, kCardTextContrast);
  r().detailInk = Readable(r().nameColor, r().background, kCardTextContrast);
  r().batteryInk = Readable(kCardErrorColor, r().background, kCardTextContrast);
  r().historyIcon = ColoredIcon("history", sub);
  if (options.favorite) {
    r().favoriteIcon =
        d.Favorite ? ColoredIcon("star_on", kCardStarColor) : ColoredIcon("star_off", sub);
  } else {
    r().favoriteIcon.reset();
  }

  r().cachedID = d.ID;
  r().cachedStatus = d.Status;
  r().cachedLastUpdate = d.LastUpdate;
  r().cachedFavorite = d.Favorite;
  r().cachedShowFavorite = options.favorite;
  r().cachedThemeGen = gen;
  r().cachedArmedActive = armedActive_;
  r().cachedArmedSince = armedSince_;
  r().prepared = false;
}

namespace {

// Card backgrounds (fill, outline, strip) rendered once per size and colours: a repaint then
// blits one image instead of rasterising rounded paths for every card.
struct FrameKey {
  int w, h, dprMilli;
  QRgb bg, outline, strip, surround;
  bool operator==(const FrameKey&) const = default;
};
struct FrameKeyHash {
  size_t operator()(const FrameKey& k) const {
    size_t h =
        std::hash<int>()(k.w) ^ (std::hash<int>()(k.h) << 1) ^ (std::hash<int>()(k.dprMilli) << 2);
    for (QRgb c : {k.bg, k.outline, k.strip, k.surround})
      h = h * 1000003u ^ std::hash<QRgb>()(c);
    return h;
  }
};

QImage FrameImage(QSizeF size, qreal dpr, const QColor& bg, const QColor& outline,
                  const QColor& strip, const QColor& surround) {
  static std::unordered_map<FrameKey, QImage, FrameKeyHash> cache;
  static uint64_t cacheGen = 0;
  // Painting happens on the UI thread only, so the cache needs no lock.
  if (cacheGen != ThemeGeneration() || cache.size() > 256) {
    cache.clear();
    cacheGen = ThemeGeneration();
  }
  const FrameKey key{static_cast<int>(std::lround(size.width())),
                     static_cast<int>(std::lround(size.height())),
                     static_cast<int>(std::lround(dpr * 1000)),
                     bg.rgba(),
                     outline.rgba(),
                     strip.rgba(),
                     surround.isValid() ? surround.rgba() : QRgb{0}};
  if (auto it = cache.find(key); it != cache.end()) return it->second;

  const double w = key.w, h = key.h;
  QImage img(static_cast<int>(std::ceil(w * dpr)), static_cast<int>(std::ceil(h * dpr)),
             QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(dpr);
  img.fill(key.surround);
  QPainter q(&img);
  q.setRenderHint(QPainter::Antialiasing, true);
  q.setPen(Qt::NoPen);
  QPainterPath outer;
  outer.addRoundedRect(QRectF(0, 0, w, h), kCornerRadius, kCornerRadius);
  q.fillPath(outer, outline);
  // The fill sits one unit inside the outline; the strip follows the rounded corners.
  QPainterPath inner;
  inner.addRoundedRect(QRectF(1, 1, w - 2, h - 2), kCornerRadius - 1, kCornerRadius - 1);
  q.setCompositionMode(QPainter::CompositionMode_Source);
  q.fillPath(inner, bg);
  q.setCompositionMode(QPainter::CompositionMode_SourceOver);
  q.setClipPath(inner);
  q.fillRect(QRectF(0, h - kStripHeight, w, kStripHeight), strip);
  q.end();
  // Opaque, it is copied at a repaint rather than blended pixel by pixel.
  if (surround.isValid()) img = std::move(img).convertToFormat(QImage::Format_RGB32);
  cache.emplace(key, img);
  return img;
}

// Where a text of `size` sits centred in `box`, on whole pixels.
QPointF Centred(QSizeF size, const QRectF& box) {
  return {std::round(box.x() + (box.width() - size.width()) / 2),
          std::round(box.y() + (box.height() - size.height()) / 2)};
}

// A text prepared for drawing, centred in its box on whole pixels; laid out again only when
// the text, its font or its box changed.
void PrepareText(CardRenderState::PreparedText& t, const QString& s, const QFont& font,
                 const QRectF& box) {
  if (t.source == s && t.box == box && t.font == font && t.prepared) return;
  t.prepared = true;
  t.source = s;
  t.font = font;
  t.box = box;
  t.text.setText(s);
  t.text.setTextFormat(Qt::PlainText);
  t.text.setPerformanceHint(QStaticText::AggressiveCaching);
  t.text.prepare(QTransform(), font);
  t.at = Centred(t.text.size(), box);
}

// The time line holds digits and separators only: their glyphs are looked up once per font and
// placed by their advances. Shaping the line again at every change was most of what a changed
// card cost to paint. Nothing when a character is not one of these or the font lacks it. The
// run starts at the top left, like a static text; with its size.
std::optional<std::pair<QGlyphRun, QSizeF>> TimeGlyphs(const QString& text, const QFont& font) {
  static const QString kChars = QStringLiteral("0123456789:/.- ");
  static QFont forFont;
  static QRawFont raw;
  static QList<quint32> glyphs;
  static QList<QPointF> advances;
  static qreal ascent = 0, height = 0;
  static bool ready = false, made = false;
  if (!made || !(font == forFont)) {
    made = true;
    forFont = font;
    raw = QRawFont::fromFont(font);
    glyphs = raw.isValid() ? raw.glyphIndexesForString(kChars) : QList<quint32>();
    advances = raw.isValid() ? raw.advancesForGlyphIndexes(glyphs) : QList<QPointF>();
    ascent = raw.ascent();
    height = QFontMetricsF(font).height();
    ready = glyphs.size() == kChars.size() && advances.size() == kChars.size();
  }
  if (!ready || text.isEmpty()) return std::nullopt;
  QList<quint32> ids;
  QList<QPointF> at;
  ids.reserve(text.size());
  at.reserve(text.size());
  qreal x = 0;
  for (const QChar c : text) {
    const qsizetype i = kChars.indexOf(c);
    if (i < 0 || glyphs[i] == 0) return std::nullopt;
    ids.push_back(glyphs[i]);
    at.push_back(QPointF(x, ascent));
    x += advances[i].x();
  }
  QGlyphRun run;
  run.setRawFont(raw);
  run.setGlyphIndexes(ids);
  run.setPositions(at);
  return std::pair{std::move(run), QSizeF(x, height)};
}

// How a value fits its line, and the value laid out in that font.
struct ValueFit {
  QString shown;
  int font = 0;  // index into the value fonts
  QStaticText text;
};

// What is worked out once per text with the card fonts, kept while they stay the same (a new
// theme or size makes new fonts) and up to `limit` texts. UI thread only.
template <class Extra, class Value>
class PerText {
 public:
  explicit PerText(size_t limit) : limit_(limit) {}
  // The entry for the text, and whether it is new (to be filled in).
  std::pair<Value&, bool> At(const QString& text, Extra extra, const CardFonts& fonts) {
    if (fonts.generation != generation_ || entries_.size() >= limit_) {
      entries_.clear();
      generation_ = fonts.generation;
    }
    auto [it, added] = entries_.try_emplace(Key(text, extra));
    return {it->second, added};
  }

 private:
  using Key = std::pair<QString, Extra>;
  struct Hash {
    size_t operator()(const Key& k) const { return qHash(k.first) ^ std::hash<Extra>()(k.second); }
  };
  std::unordered_map<Key, Value, Hash> entries_;
  uint64_t generation_ = 0;
  size_t limit_;
};

// Widths of the texts measured on every change of a card (its value at the smallest size, its
// readings): they repeat from one change to the next, and measuring shapes the text anew.
enum class Measured { SmallestValue, Detail };
qreal MeasuredWidth(const QString& text, Measured which, const CardFonts& fonts) {
  static PerText<Measured, qreal> widths(4096);
  auto [width, added] = widths.At(text, which, fonts);
  if (added) {
    const QFont& font = which == Measured::Detail ? fonts.detail : fonts.value[3];
    width = QFontMetricsF(font).horizontalAdvance(text);
  }
  return width;
}

// Value texts repeat across cards and states ("On", "Off", "21.5 °C"): each is fitted and laid
// out once for a width, not again for every card and every change.
const ValueFit& FitValue(const QString& value, qreal width, const CardFonts& fonts) {
  static PerText<qreal, ValueFit> fits(1024);
  auto [fit, added] = fits.At(value, width, fonts);
  if (!added) return fit;
  // The value shrinks a little before it is cut, so that it never runs into the corner
  // buttons beside it.
  fit.shown = value;
  fit.font = 3;
  bool fits1 = false;
  for (int i = 0; i < 4; ++i) {
    if (QFontMetricsF(fonts.value[i]).horizontalAdvance(value) <= width) {
      fit.font = i;
      fits1 = true;
      break;
    }
  }
  if (!fits1) fit.shown = Fit(value, fonts.value[3], width);
  fit.text.setText(fit.shown);
  fit.text.setTextFormat(Qt::PlainText);
  fit.text.setPerformanceHint(QStaticText::AggressiveCaching);
  fit.text.prepare(QTransform(), fonts.value[fit.font]);
  return fit;
}

}  // namespace

void DeviceCard::ensureLayout(QSizeF size, qreal dpr, const QColor& surround) const {
  // Split again only when the name or the size changed, not on every paint.
  if (r().nameWidth < 0 || size != r().layoutSize) {
    const qreal nameWidth = LayoutCard(size, false).name1.width();
    const NameLines lines =
        SplitName(QString::fromStdString(r().cachedName), Fonts().name, nameWidth);
    r().name1 = lines.line1;
    r().name2 = lines.line2;
    r().nameWidth = nameWidth;
    r().prepared = false;
  }
  const bool two = !r().name2.isEmpty();
  // A value wider than its line at the smallest size wraps onto a second line, when the card
  // has no readings for it.
  bool wrap = r().valueWrapped;
  if (!r().prepared || size != r().layoutSize) {
    wrap = r().detail.isEmpty() && MeasuredWidth(r().value, Measured::SmallestValue, Fonts()) >
                                       LayoutCard(size, two).value.width();
  }
  const bool detail = !r().detail.isEmpty() || wrap;
  if (size != r().layoutSize || two != r().layoutTwoLines || wrap != r().valueWrapped ||
      detail != !r().layout.detail.isEmpty()) {
    r().layoutSize = size;
    r().layoutTwoLines = two;
    r().valueWrapped = wrap;
    r().layout = LayoutCard(size, two, detail);
    r().prepared = false;
  }
  if (dpr != r().preparedDpr) {
    r().prepared = false;
    // Laid out anew for the new pixel ratio.
    for (auto* t : {&r().name1Text, &r().name2Text, &r().timeText, &r().detailText})
      t->prepared = false;
  }
  if (surround != r().frameSurround) r().prepared = false;
  if (r().prepared) return;
  r().preparedDpr = dpr;
  const CardLayout& l = r().layout;
  const CardFonts& fonts = Fonts();

  QString firstLine = r().value;
  // The humidity's droplet takes the start of the detail line's width.
  const bool mark = r().humidityMark && !r().valueWrapped && !r().detail.isEmpty();
  constexpr qreal kMarkGap = 1;
  const int markSide = mark ? std::max(6, QFontMetrics(fonts.detail).capHeight() + 5) : 0;
  QRectF detailBox = mark ? l.detail.adjusted(markSide + kMarkGap, 0, 0, 0) : l.detail;
  if (r().valueWrapped) {
    // Wrapped between words like a name, the rest cut at the end of the second line.
    const NameLines parts = SplitName(r().value, fonts.value[2], l.value.width());
    firstLine = parts.line1;
    r().detailShown = parts.line2;
    r().detailFont = fonts.value[2];
  } else if (!r().detail.isEmpty()) {
    r().detailShown = MeasuredWidth(r().detail, Measured::Detail, fonts) <= detailBox.width()
                          ? r().detail
                          : Fit(r().detail, fonts.detail, detailBox.width());
    r().detailFont = fonts.detail;
  } else {
    r().detailShown.clear();
  }
  const ValueFit& fit = FitValue(firstLine, l.value.width(), fonts);
  r().valueShown = fit.shown;
  r().valueFont = fonts.value[fit.font];
  if (mark) {
    // The droplet and the text centred together on the line, the droplet a little taller
    // than the text's capitals (its outline is drawn inside its square).
    const qreal textWidth = MeasuredWidth(r().detailShown, Measured::Detail, fonts);
    const qreal left = l.detail.center().x() - (markSide + kMarkGap + textWidth) / 2;
    detailBox = QRectF(left + markSide + kMarkGap, l.detail.y(), textWidth, l.detail.height());
    r().humidityAt = QPointF(std::round(left), std::round(l.detail.center().y() - markSide / 2.0));
    r().humidityImage = ColoredIcon("humidity", r().detailInk)->Image(markSide, dpr);
  } else {
    r().humidityImage = QImage();
  }
  PrepareText(r().detailText, r().detailShown, r().detailFont, detailBox);
  r().name1Shown = r().name1;
  r().name2Shown = r().name2;

  PrepareText(r().name1Text, r().name1Shown, fonts.name, l.name1);
  PrepareText(r().name2Text, r().name2Shown, fonts.name, l.name2);
  r().valueText.text = fit.text;
  r().valueText.at = Centred(fit.text.size(), l.value);
  if (r().time != r().timeText.source || l.time != r().timeText.box ||
      fonts.time != r().timeText.font || !r().timeText.prepared) {
    if (auto run = TimeGlyphs(r().time, fonts.time)) {
      r().timeGlyphs = run->first;
      r().timeText.source = r().time;
      r().timeText.font = fonts.time;
      r().timeText.box = l.time;
      r().timeText.prepared = true;
      r().timeText.at = Centred(run->second, l.time);
    } else {
      r().timeGlyphs = QGlyphRun();
      PrepareText(r().timeText, r().time, fonts.time, l.time);
    }
  }

  r().frame = FrameImage(size, dpr, r().background, r().outline, r().strip, surround);
  r().frameSurround = surround;
  // Images on whole pixels, so that they stay crisp.
  auto place = [&](const IconPtr& icon, const QRectF& box, QImage& image, QPointF& at) {
    if (!icon) {
      image = QImage();
      return;
    }
    const int side = std::max(1, static_cast<int>(std::lround(box.width())));
    at = QPointF(std::round(box.center().x() - side / 2.0),
                 std::round(box.center().y() - side / 2.0));
    image = icon->Image(side, dpr);
  };
  place(r().icon, l.icon, r().iconImage, r().iconAt);
  place(r().historyIcon, l.history, r().historyImage, r().historyAt);
  place(r().favoriteIcon, l.favorite, r().favoriteImage, r().favoriteAt);
  r().prepared = true;
}

void DeviceCard::Paint(QPainter* p, const QRectF& rect, const Options& options,
                       const core::Clock& clock) const {
  applyDevice(false, options, clock);
  const qreal dpr = p->device() != nullptr ? p->device()->devicePixelRatioF() : 1.0;
  ensureLayout(rect.size(), dpr, options.surround);
  const CardFonts& fonts = Fonts();

  const QPointF o = rect.topLeft();
  // Images are drawn unscaled on whole pixels; without smooth transforms the raster engine
  // blits them directly instead of filling them span by span (the views turn it on).
  const bool smooth = p->testRenderHint(QPainter::SmoothPixmapTransform);
  if (smooth) p->setRenderHint(QPainter::SmoothPixmapTransform, false);
  p->drawImage(o, r().frame);
  if (!r().iconImage.isNull()) p->drawImage(o + r().iconAt, r().iconImage);
  if (!r().historyImage.isNull()) p->drawImage(o + r().historyAt, r().historyImage);
  if (!r().favoriteImage.isNull()) p->drawImage(o + r().favoriteAt, r().favoriteImage);
  if (showsControls()) {
    // Three dots: "this card has more controls" (opened here, by a right-click or a long press).
    const QRectF box = r().layout.controls.translated(o);
    const bool aa = p->testRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(Qt::NoPen);
    p->setBrush(r().timeColor);
    for (int i = -1; i <= 1; ++i) {
      p->drawEllipse(QPointF(box.center().x(), box.center().y() + i * 5.0), 1.8, 1.8);
    }
    p->setBrush(Qt::NoBrush);
    p->setRenderHint(QPainter::Antialiasing, aa);
  }

  p->setPen(r().nameColor);
  p->setFont(fonts.name);
  p->drawStaticText(o + r().name1Text.at, r().name1Text.text);
  if (!r().name2.isEmpty()) p->drawStaticText(o + r().name2Text.at, r().name2Text.text);
  p->setPen(r().valueInk);
  p->setFont(r().valueFont);
  p->drawStaticText(o + r().valueText.at, r().valueText.text);
  if (!r().detailShown.isEmpty()) {
    p->setPen(r().valueWrapped ? r().valueInk : r().detailInk);
    p->setFont(r().detailFont);
    p->drawStaticText(o + r().detailText.at, r().detailText.text);
    if (!r().humidityImage.isNull()) p->drawImage(o + r().humidityAt, r().humidityImage);
  }
  if (r().batteryLow) {
    // A battery outline with its little charge left, in the error colour.
    const QRectF box = r().layout.battery.translated(o);
    const QRectF body(box.x(), box.y(), box.width() - 2, box.height());
    const bool aa = p->testRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(QPen(r().batteryInk, 1.2));
    p->setBrush(Qt::NoBrush);
    p->drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 1.5, 1.5);
    p->setPen(Qt::NoPen);
    p->setBrush(r().batteryInk);
    p->drawRect(QRectF(body.right(), body.center().y() - 2, 2, 4));
    const double level = std::clamp(r().batteryLevel, 0, 100) / 100.0;
    const QRectF inside = body.adjusted(2, 2, -2, -2);
    p->drawRect(
        QRectF(inside.x(), inside.y(), std::max(1.5, inside.width() * level), inside.height()));
    p->setBrush(Qt::NoBrush);
    p->setRenderHint(QPainter::Antialiasing, aa);
  }
  if (!r().time.isEmpty()) {
    p->setPen(r().timeColor);
    p->setFont(fonts.time);
    if (!r().timeGlyphs.isEmpty()) {
      p->drawGlyphRun(o + r().timeText.at, r().timeGlyphs);
    } else {
      p->drawStaticText(o + r().timeText.at, r().timeText.text);
    }
  }
  if (smooth) p->setRenderHint(QPainter::SmoothPixmapTransform, true);
}

}  // namespace velmo::components
