// The device card: the square tile that stands for one device in a device page's grid. A card
// holds a copy of its device, the page's tap actions and the security panel context, knows its
// layout and hit zones, and paints itself into a rectangle. What it painted last is kept with it,
// so that repainting an unchanged card only draws cached texts and images.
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
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "look/contrast.h"
#include "look/icons.h"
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

// Where each part of a card of size W x H goes (the strip is 5 high along the bottom).
struct CardLayout {
  QRectF bg, strip, name1, name2, icon, history, favorite, value, unit, time, controls;
};
CardLayout LayoutCard(QSizeF size, bool twoNameLines);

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
  uint64_t cachedThemeGen = 0;
  bool cachedArmedActive = false;
  core::Instant cachedArmedSince;

  // The drawn content. `valueColor` is the value's colour by the rules; `valueInk` is that colour
  // as drawn, made readable on the card's fill.
  QColor background, outline, strip, nameColor, valueColor, valueInk, timeColor;
  look::IconPtr icon, historyIcon, favoriteIcon;  // favoriteIcon null: no star
  QString name1, name2, value, time;

  // Prepared for one size and pixel ratio: the layout, the texts fitted into their boxes and
  // laid out, the background and the icons as images, each with its place in the card.
  QSizeF layoutSize;
  bool layoutTwoLines = false;
  CardLayout layout;
  bool prepared = false;
  qreal preparedDpr = 0;
  QString name1Shown, name2Shown, valueShown;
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
  PreparedText name1Text, name2Text, valueText, timeText;
  // The time line placed glyph by glyph (empty: drawn from timeText).
  QGlyphRun timeGlyphs;
  QImage frame, iconImage, historyImage, favoriteImage;
  QPointF iconAt, historyAt, favoriteAt;

  // Full draws so far (for tests and the benchmark's bookkeeping).
  uint64_t fullDraws = 0;
};

class DeviceCard {
 public:
  using Action = std::function<void(const core::Device&)>;

  // A card holding a copy of `device` and the body tap action; no other action, no alarm context.
  explicit DeviceCard(core::Device device = {}, Action onTapped = {});
  // A copy draws itself anew; the render cache is not shared.
  DeviceCard(const DeviceCard& other);
  DeviceCard& operator=(const DeviceCard& other);
  DeviceCard(DeviceCard&&) noexcept = default;
  DeviceCard& operator=(DeviceCard&&) noexcept = default;
  ~DeviceCard();

  const core::Device& device() const { return device_; }

  // Replaces the device by a copy; the next paint draws the card in full.
  void Update(const core::Device& device);
  void SetOnTapped(Action action) { onTapped_ = std::move(action); }
  void SetOnHistoryTapped(Action action) { onHistoryTapped_ = std::move(action); }
  // Opens the device's control panel; the mark is drawn only for devices that have one.
  void SetOnControlsTapped(Action action) { onControlsTapped_ = std::move(action); }
  bool showsControls() const;
  // Also decides whether the star is drawn; the next paint draws in full.
  void SetOnFavoriteTapped(Action action);
  // The page's security panel state; the next paint notices a change by itself.
  void SetAlarmContext(bool armedActive, core::Instant armedSince);

  bool hasTapAction() const { return static_cast<bool>(onTapped_); }
  bool hasHistoryAction() const { return static_cast<bool>(onHistoryTapped_); }
  bool hasFavoriteAction() const { return static_cast<bool>(onFavoriteTapped_); }
  bool armedActive() const { return armedActive_; }
  const core::Instant& armedSince() const { return armedSince_; }

  // The card's current size (its cell); a new card has its minimum size.
  void Resize(QSizeF size) { size_ = size; }
  QSizeF size() const { return size_; }
  static QSizeF MinSize();

  // Dispatches a tap at `pos` inside the card to the action of its zone; returns the zone whose
  // action ran, or None when nothing ran.
  CardZone Tapped(QPointF pos) const;
  // Runs the action of `zone` as a tap there would (the screen reader's actions come here).
  CardZone Run(CardZone zone) const;

  // Brings the drawn content up to date with the device, the alarm context and the theme;
  // returns whether anything was drawn anew. Paint calls it first.
  bool Refresh(const core::Clock& clock = core::SystemClock()) const;
  // Paints the card into `rect` (its size becomes the card's layout size).
  void Paint(QPainter* painter, const QRectF& rect,
             const core::Clock& clock = core::SystemClock()) const;

  const CardRenderState& rendered() const { return r(); }

 private:
  void applyDevice(bool force, const core::Clock& clock) const;
  void ensureLayout(QSizeF size, qreal dpr) const;

  core::Device device_;
  Action onTapped_, onHistoryTapped_, onFavoriteTapped_, onControlsTapped_;
  mutable bool dirty_ = false;
  bool armedActive_ = false;
  core::Instant armedSince_;
  QSizeF size_;
  // What the card drew last; made at its first paint, so that cards of a long list that were
  // never on screen cost only their device.
  CardRenderState& r() const {
    if (!r_) r_ = std::make_unique<CardRenderState>();
    return *r_;
  }
  mutable std::unique_ptr<CardRenderState> r_;
};

}  // namespace velmo::components
