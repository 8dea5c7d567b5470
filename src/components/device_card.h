// The device card: the square tile that stands for one device in a device page's grid. A card
// draws the record it is bound to (the store's, or a copy of its own) with the security panel's
// state, knows its layout and hit zones, and paints itself into a rectangle. What it painted last
// is kept with it, so that repainting an unchanged card only draws cached texts and images. It
// does nothing when tapped: the grid tells which zone was hit, the controller acts.
#pragma once

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStaticText>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "look/contrast.h"
#include "look/icon_cache.h"
#include "models/device.h"
#include "util/instant.h"

class QPainter;

namespace velmo::components {

// The side of every card, 108 at start (148 for the "large" card size).
inline constexpr int kCardSizeNormal = 108;
inline constexpr int kCardSizeLarge = 148;
void SetCardSize(int side);
int CardSize();

// The two name lines of a card whose lines are `width` wide in `font`: a name that fits stays on
// one line; a longer one breaks after the last word that fits (at a space, which is dropped, or
// after a hyphen, underscore or slash), never inside a word. A word wider than a line, and a
// rest wider than the second line, end with "…"; the card's tooltip keeps the whole name.
struct NameLines {
  QString line1, line2;
};
NameLines SplitName(const QString& name, const QFont& font, qreal width);

// Where each part of a card of size W x H goes (the strip is 5 high along the bottom). With a
// detail line (the readings beyond the main one, or the rest of a long text), the value moves
// up one line above it and the icon gives way.
struct CardLayout {
  QRectF bg, strip, name1, name2, icon, history, favorite, value, unit, time, controls;
  QRectF detail, battery;
};
CardLayout LayoutCard(QSizeF size, bool twoNameLines, bool detailLine = false);

// What the card's two value lines say: the main reading, and the rest of what the record
// carries (the second of two joined readings, then the further readings, each short), joined
// by " · ". Battery and signal are left to the battery mark and the tooltip. The humidity's
// droplet is drawn as the card's own mark before the detail, not as a character: an emoji font
// may be missing (a box instead), and where there is one, loading it on the way to the first
// painted cards cost more than the rest of their text.
struct CardValueLines {
  QString main, detail;
  bool humidityMark = false;  // the detail starts with the humidity, after a droplet
};
CardValueLines CardValues(const core::Device& d);
// The whole state for a tooltip: the value line, then every further reading as "label: text"
// on a line of its own, battery and signal included.
QString CardDetails(const core::Device& d);

// Hit zones: the two bottom corners, the body above them, the control panel's mark on the right
// edge just above the history corner, and the bands around that answer nothing.
enum class CardZone { Body, History, Favorite, Controls, None };
CardZone HitZone(QSizeF size, QPointF pos);

// Accents are made for the light theme; some are too dark (or too pale) to read on a card, so
// texts and icons are drawn with at least these contrasts to the card's fill (see Readable).
inline constexpr double kCardTextContrast = 3.0;
inline constexpr double kCardIconContrast = 1.6;

// Fixed colours of a card.
inline const QColor kCardErrorBackground{255, 235, 235, 255};
inline const QColor kCardErrorColor{211, 47, 47, 255};
inline const QColor kCardStarColor{255, 179, 0, 255};

// What a card drew last, and the fields it compares to decide whether to draw again.
struct CardRenderState {
  bool initialized = false;

  std::string cachedID;
  core::DeviceStatus cachedStatus;
  core::Instant cachedLastUpdate;
  std::string cachedName;
  qreal nameWidth = -1;  // the line width the name was split for
  bool cachedFavorite = false;
  bool cachedShowFavorite = false;
  uint64_t cachedThemeGen = 0;
  bool cachedArmedActive = false;
  core::Instant cachedArmedSince;

  // The drawn content. `valueColor` is the value's colour by the rules; `valueInk` is that colour
  // as drawn, made readable on the card's fill.
  QColor background, outline, strip, nameColor, valueColor, valueInk, timeColor;
  look::IconPtr icon, historyIcon, favoriteIcon;  // favoriteIcon null: no star
  QString name1, name2, value, time;
  // The line under the value (empty: none), and whether the battery mark shows.
  QString detail;
  bool humidityMark = false;
  bool batteryLow = false;
  int batteryLevel = -1;
  QColor batteryInk, detailInk;

  // Prepared for one size and pixel ratio: the layout, the texts fitted into their boxes and
  // laid out, the background and the icons as images, each with its place in the card.
  QSizeF layoutSize;
  bool layoutTwoLines = false;
  CardLayout layout;
  bool prepared = false;
  qreal preparedDpr = 0;
  QString name1Shown, name2Shown, valueShown, detailShown;
  // A value too long for its line (a text sensor's) wraps onto the detail line.
  bool valueWrapped = false;
  QFont detailFont;
  QFont valueFont;
  // A text laid out for drawing, with what it was laid out from: a card whose state changed
  // lays out again only the texts that changed.
  struct PreparedText {
    QStaticText text;
    QPointF at;
    QString source;
    QFont font;
    QRectF box;
    bool prepared = false;
  };
  PreparedText name1Text, name2Text, valueText, timeText, detailText;
  // The time line placed glyph by glyph (empty: drawn from timeText).
  QGlyphRun timeGlyphs;
  QImage frame, iconImage, historyImage, favoriteImage, humidityImage;
  QColor frameSurround;  // what the frame's corners were filled with
  QPointF iconAt, historyAt, favoriteAt, humidityAt;

  // Full draws so far (for tests and the benchmark's bookkeeping).
  uint64_t fullDraws = 0;
};

// What the page adds to a card's record.
struct CardOptions {
  bool favorite = false;  // the star in the bottom-left corner (on the dashboard)
  // What the card is painted on. Its rounded corners are filled with it, so that the card
  // covers its whole rectangle and a view need not fill that first; invalid: left clear.
  QColor surround;
};

class DeviceCard {
 public:
  using Options = CardOptions;

  // A card bound to nothing yet (the model binds its rows' cards as they are painted).
  DeviceCard();
  // A card that holds a copy of `device`.
  explicit DeviceCard(core::Device device);
  DeviceCard(const DeviceCard&) = delete;
  DeviceCard& operator=(const DeviceCard&) = delete;
  ~DeviceCard();

  // Binds the card to a record that outlives the next paint, and to the security panel state.
  // A record said to have changed (Invalidate) is drawn anew at the next paint.
  void Bind(const core::Device* device, bool armedActive, core::Instant armedSince);
  // The bound record changed in place.
  void Invalidate() { dirty_ = true; }
  // Replaces the card's own copy (cards made with a device).
  void Update(const core::Device& device);
  // The security panel state of a card drawn on its own.
  void SetAlarmContext(bool armedActive, core::Instant armedSince) {
    armedActive_ = armedActive;
    armedSince_ = armedSince;
  }

  const core::Device& device() const { return *device_; }
  bool armedActive() const { return armedActive_; }
  const core::Instant& armedSince() const { return armedSince_; }
  // The device has a control panel: the card draws its mark.
  bool showsControls() const;
  // Whether a tap in `zone` does something for this device (the body only where a tap operates
  // it, the star only when shown, the mark only where there is a panel).
  bool Answers(CardZone zone, const Options& options) const;

  static QSizeF MinSize();

  // Brings the drawn content up to date with the device, the alarm context and the theme;
  // returns whether anything was drawn anew. Paint calls it first.
  bool Refresh(const Options& options = {}, const core::Clock& clock = core::SystemClock()) const;
  bool Refresh(const core::Clock& clock) const { return Refresh(Options{}, clock); }
  // Paints the card into `rect` (its size becomes the card's layout size).
  void Paint(QPainter* painter, const QRectF& rect, const Options& options = {},
             const core::Clock& clock = core::SystemClock()) const;
  void Paint(QPainter* painter, const QRectF& rect, const core::Clock& clock) const {
    Paint(painter, rect, Options{}, clock);
  }

  const CardRenderState& rendered() const { return r(); }

 private:
  void applyDevice(bool force, const Options& options, const core::Clock& clock) const;
  void ensureLayout(QSizeF size, qreal dpr, const QColor& surround) const;

  std::unique_ptr<core::Device> own_;
  const core::Device* device_;
  mutable bool dirty_ = false;
  bool armedActive_ = false;
  core::Instant armedSince_;
  // What the card drew last; made at its first paint, so that cards of a long list that were
  // never on screen cost nothing.
  CardRenderState& r() const {
    if (!r_) r_ = std::make_unique<CardRenderState>();
    return *r_;
  }
  mutable std::unique_ptr<CardRenderState> r_;
};

}  // namespace velmo::components
