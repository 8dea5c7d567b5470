/*
 * Draws a device's graph series as lines, step lines and bars over a time axis, against one or two
 * value axes, with a crosshair. setGraph and each resize run layoutChart, which finds the time
 * span and each axis's rounded range and turns line and band series into polygons in widget
 * coordinates. paintEvent then paints the grid, labels, bars, bands, lines, legend and crosshair
 * from that cached state. setMessage empties the graph so paint shows only the text. The crosshair
 * is an index into the first series, moved by the mouse or keys through moveCursor, which repaints
 * and emits crosshairMoved with crosshairText.
 */
#include "components/graph_chart.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "i18n/registry.h"
#include "look/theme.h"
#include "qt/text.h"

namespace velmo::components {

using core::GraphStyle;
using look::ColorName;

namespace {

// Pixels kept around the plot for the value labels on both sides, the legend above and the time
// labels below; plotRect and the label boxes in paintEvent use them.
constexpr double kLeftMargin = 56, kRightMargin = 56, kTopMargin = 26, kBottomMargin = 26;

// Colour by series key. The index matters only for kValue: a value series that is not the first
// one gets Success, so it stands apart from a first value series in Primary.
QColor SeriesColor(std::string_view key, size_t index) {
  namespace k = core::graphkey;
  if (key == k::kTemperature || key == k::kPower || key == k::kSpeed) {
    return look::ThemeColor(ColorName::Warning);
  }
  if (key == k::kSetpoint || key == k::kGust) return look::ThemeColor(ColorName::Error);
  if (key == k::kPressure) return look::ThemeColor(ColorName::Success);
  if (index > 0 && key == k::kValue) return look::ThemeColor(ColorName::Success);
  return look::ThemeColor(ColorName::Primary);
}

// Epoch seconds as a QDateTime in local time, the zone that tick placement and the crosshair
// header are worked out in.
QDateTime Local(int64_t t) {
  return QDateTime::fromSecsSinceEpoch(t);
}

}  // namespace

// Divides the span by the tick count (at least 1), takes the power of ten at or below that, and
// returns the smallest of 1, 2, 2.5 or 5 times it that reaches the raw step, else 10 times it.
// Span 37 over 4 ticks gives a raw 9.25, so 10; span 700 gives 175, so 200. The tiny tolerance
// lets a raw step of exactly 2 give 2, not 2.5. A zero, negative or non-finite span returns 1, so
// callers' floor, ceil and tick loops stay finite.
double niceStep(double span, int ticks) {
  const double raw = span / std::max(1, ticks);
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 2.5, 5.0}) {
    if (raw <= m * mag * (1 + 1e-9)) return m * mag;
  }
  return 10 * mag;
}

// Picks the smallest interval from a fixed list whose label count over the span is at most `most`,
// falling back to the largest. It then walks aligned times from the first one at or after t0
// through t1 inclusive. The result is empty when t1 <= t0, and a `most` below 2 is raised to 2.
std::vector<int64_t> timeTicks(core::GraphRange range, int64_t t0, int64_t t1, int most) {
  std::vector<int64_t> out;
  if (t1 <= t0) return out;
  most = std::max(2, most);
  const double span = static_cast<double>(t1 - t0);
  // True when the span holds at most `most` intervals of `every` seconds.
  auto fits = [&](double every) { return span / every <= most; };
  QDateTime at = Local(t0);
  // Months count as 30.44 days for the fit test only. Labels fall on the real first of each month
  // at local midnight.
  if (range == core::GraphRange::Year) {
    int months = 12;
    for (int m : {1, 2, 3, 6}) {
      if (fits(m * 30.44 * 86400)) {
        months = m;
        break;
      }
    }
    QDate d(at.date().year(), at.date().month(), 1);
    // The first of t0's month usually lies before t0, so counting starts with the next month.
    if (QDateTime(d, QTime(0, 0)).toSecsSinceEpoch() < t0) d = d.addMonths(1);
    // Aligns to months whose number minus one is a multiple of the step, so a step of 3 labels
    // January, April, July and October.
    while ((d.month() - 1) % months != 0)
      d = d.addMonths(1);
    for (; QDateTime(d, QTime(0, 0)).toSecsSinceEpoch() <= t1; d = d.addMonths(months))
      out.push_back(QDateTime(d, QTime(0, 0)).toSecsSinceEpoch());
    return out;
  }
  // Day range: hour steps from 1 to 12, or a single label a day.
  if (range == core::GraphRange::Day) {
    int hours = 24;
    for (int h : {1, 2, 3, 4, 6, 12}) {
      if (fits(h * 3600.0)) {
        hours = h;
        break;
      }
    }
    // Whole hours by the wall clock, so a change of daylight time keeps them whole.
    int64_t h = QDateTime(at.date(), QTime(at.time().hour(), 0)).toSecsSinceEpoch();
    // Rounds t0's local time down to its whole hour, then moves one hour on if that lies before
    // t0.
    if (h < t0) h += 3600;
    for (; h <= t1; h += 3600) {
      // Steps one real hour at a time and keeps the hours whose local hour is a multiple of the
      // step, so a step of 6 keeps 00, 06, 12 and 18.
      if (Local(h).time().hour() % hours == 0) out.push_back(h);
    }
    return out;
  }
  // Week and month ranges: steps of 1, 2, 7 or 14 days, else 28.
  int days = 28;
  for (int n : {1, 2, 7, 14}) {
    if (fits(n * 86400.0)) {
      days = n;
      break;
    }
  }
  QDate d = at.date();
  // Starts at t0's local midnight, or the next day when that midnight is before t0.
  if (QDateTime(d, QTime(0, 0)).toSecsSinceEpoch() < t0) d = d.addDays(1);
  // Weeks start on Mondays.
  if (days >= 7) {
    while (d.dayOfWeek() != 1)
      d = d.addDays(1);
  }
  // Each label is a local midnight, reached by calendar days rather than by 86400 seconds.
  for (; QDateTime(d, QTime(0, 0)).toSecsSinceEpoch() <= t1; d = d.addDays(days))
    out.push_back(QDateTime(d, QTime(0, 0)).toSecsSinceEpoch());
  return out;
}

// Hour and minute for Day, day and short month for Week and Month, month and year for Year, each
// in the UI locale. The final empty return is reached only by a range value outside these four.
QString timeTickText(core::GraphRange range, int64_t t) {
  const QLocale locale = qt::UiLocale();
  switch (range) {
    case core::GraphRange::Day:
      return locale.toString(Local(t).time(), QStringLiteral("HH:mm"));
    case core::GraphRange::Week:
    case core::GraphRange::Month:
      return locale.toString(Local(t).date(), QStringLiteral("d MMM"));
    case core::GraphRange::Year:
      return locale.toString(Local(t).date(), QStringLiteral("MMM yyyy"));
  }
  return {};
}

// Looks up the translation key "graph.series." followed by the series key.
QString seriesName(std::string_view key) {
  return qt::QStr(i18n::T("graph.series." + std::string(key)));
}

// Prints two decimals, then chops trailing zeros and a bare point while the text still has a
// point: 12.50 gives "12.5", 3.00 gives "3", and 10.00 keeps its integer zero as "10". A tiny
// negative such as -0.001 prints as "-0.00" and chops to "-0", which the next line turns into "0".
QString formatGraphValue(double v, const std::string& unit) {
  QString n = QString::number(v, 'f', 2);
  while (n.contains(QLatin1Char('.')) &&
         (n.endsWith(QLatin1Char('0')) || n.endsWith(QLatin1Char('.')))) {
    n.chop(1);
  }
  if (n == QStringLiteral("-0")) n = QStringLiteral("0");
  // Only then is the point swapped for the locale's decimal separator, because the chopping loop
  // looks for a '.'.
  n.replace(QLatin1Char('.'), qt::UiLocale().decimalPoint());
  return unit.empty() ? n : n + QLatin1Char(' ') + qt::QStr(unit);
}

GraphChart::GraphChart(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("graphChart"));
  // Tracking delivers mouse moves with no button held, so the crosshair follows a hovering
  // pointer; StrongFocus lets the chart take focus for its arrow keys.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Drops any message and the crosshair, because the old index may not exist in the new first
// series. The layout must be rebuilt before the repaint reads paths_.
void GraphChart::setGraph(core::Graph graph) {
  graph_ = std::move(graph);
  message_.clear();
  cursor_ = -1;
  layoutChart();
  update();
}

// Emptying the graph makes paint, axisTexts and key handling all see no data while the message is
// up.
void GraphChart::setMessage(const QString& text) {
  message_ = text;
  graph_ = {};
  paths_.clear();
  cursor_ = -1;
  update();
}

// The plot area inside the margins, at least 1 pixel each way, so a tiny widget still gives a
// usable rectangle.
QRectF GraphChart::plotRect() const {
  return QRectF(kLeftMargin, kTopMargin, std::max(1.0, width() - kLeftMargin - kRightMargin),
                std::max(1.0, height() - kTopMargin - kBottomMargin));
}

// Linear map from [t0_, t1_] to the plot's left and right edges. layoutChart keeps t1_ above t0_,
// so the divisor is never zero.
double GraphChart::xOf(int64_t t) const {
  const QRectF r = plotRect();
  return r.left() + r.width() * static_cast<double>(t - t0_) / static_cast<double>(t1_ - t0_);
}

// Screen y grows downward, so a.lo maps to the bottom and a.hi to the top. It relies on hi > lo,
// which layoutChart ensures by widening flat ranges.
double GraphChart::yOf(const Axis& a, double v) const {
  const QRectF r = plotRect();
  return r.bottom() - r.height() * (v - a.lo) / (a.hi - a.lo);
}

// The axis is chosen by unit. A series whose unit matches neither used axis gets nullptr and is
// left out of drawing and the legend.
const GraphChart::Axis* GraphChart::axisFor(const core::GraphSeries& s) const {
  if (left_.used && s.unit == left_.unit) return &left_;
  if (right_.used && s.unit == right_.unit) return &right_;
  return nullptr;
}

// A bar's width in seconds: an hour on Day, a day on Week and Month. On Year it is the gap to the
// next point, since months differ in length, and 30 days for the last point, which has no next
// one.
int64_t GraphChart::barPeriod(size_t i, const core::GraphSeries& s) const {
  switch (graph_.range) {
    case core::GraphRange::Day:
      return 3600;
    case core::GraphRange::Week:
    case core::GraphRange::Month:
      return 86400;
    case core::GraphRange::Year:
      if (i + 1 < s.points.size()) return s.points[i + 1].time - s.points[i].time;
      return 30 * 86400;
  }
  return 86400;
}

void GraphChart::layoutChart() {
  // Resets both axes and sizes paths_ and bands_ to one polygon per series, empty for now, so
  // paint can index them by series even after the early return.
  left_ = right_ = {};
  paths_.assign(graph_.series.size(), {});
  bands_.assign(graph_.series.size(), {});
  if (graph_.Empty()) return;
  // The time span, bars taking their whole period; the axes from the series' figures.
  t0_ = INT64_MAX;
  t1_ = INT64_MIN;
  for (const auto& s : graph_.series) {
    if (s.points.empty()) continue;
    t0_ = std::min(t0_, s.points.front().time);
    int64_t end = s.points.back().time;
    // The last bar covers its whole period, so the span is extended to where that bar ends.
    if (s.style == GraphStyle::Bars) end += barPeriod(s.points.size() - 1, s);
    t1_ = std::max(t1_, end);
    // The left axis takes the first unit seen and the right axis the second. A series matching
    // neither once both are taken still widens the time span above, but sets no axis range.
    Axis* a = !left_.used || left_.unit == s.unit     ? &left_
              : !right_.used || right_.unit == s.unit ? &right_
                                                      : nullptr;
    if (a == nullptr) continue;  // a third unit is listed under the chart, not drawn
    double lo = s.points.front().value, hi = lo;
    for (const auto& p : s.points) {
      lo = std::min(lo, p.value);
      hi = std::max(hi, p.value);
    }
    for (const auto& b : s.band) {
      lo = std::min(lo, b.low);
      hi = std::max(hi, b.high);
    }
    // Bars stand on zero, so their axis always includes 0, even when every value is positive.
    if (s.style == GraphStyle::Bars) lo = std::min(lo, 0.0);
    if (!a->used) {
      a->used = true;
      a->unit = s.unit;
      a->lo = lo;
      a->hi = hi;
    } else {
      a->lo = std::min(a->lo, lo);
      a->hi = std::max(a->hi, hi);
    }
  }
  // A single time point would make the span zero; one extra second keeps xOf defined.
  if (t1_ <= t0_) t1_ = t0_ + 1;
  for (Axis* a : {&left_, &right_}) {
    if (!a->used) continue;
    // A flat range would divide by zero in yOf. All zeros give 0..1, with a step of 0.25 and ticks
    // 0, 0.25 up to 1. All 5s give 4..6.
    if (a->hi - a->lo < 1e-9) {
      // Nothing but zeros (no energy yet today, a dry day): an axis from 0, not one reaching
      // down to amounts that cannot be.
      if (a->lo != 0) a->lo -= 1;
      a->hi += 1;
    }
    // Rounds outward to the step. For 3.2..41.7 the raw step is 9.625, so the step is 10 and the
    // axis is 0..50. The epsilons stop a value already on a step from being pushed a whole step
    // further by rounding error.
    const double step = niceStep(a->hi - a->lo, 4);
    a->step = step;
    a->lo = std::floor(a->lo / step + 1e-9) * step;
    a->hi = std::ceil(a->hi / step - 1e-9) * step;
  }
  // Lines in widget coordinates, at most a lowest and a highest point per pixel column, so that
  // ten thousand points cost what the chart's width costs.
  const QRectF r = plotRect();
  for (size_t i = 0; i < graph_.series.size(); ++i) {
    const auto& s = graph_.series[i];
    const Axis* a = axisFor(s);
    if (a == nullptr || s.style == GraphStyle::Bars) continue;
    if (!s.band.empty()) {
      QPolygonF& band = bands_[i];
      // The band's high edge runs left to right, then its low edge right to left, closing a single
      // polygon.
      band.reserve(static_cast<qsizetype>(2 * s.band.size()));
      for (const auto& b : s.band)
        band << QPointF(xOf(b.time), yOf(*a, b.high));
      for (auto it = s.band.rbegin(); it != s.band.rend(); ++it)
        band << QPointF(xOf(it->time), yOf(*a, it->low));
    }
    QPolygonF& poly = paths_[i];
    // Decimates only when there are more than two points per pixel of plot width.
    const bool decimate = s.points.size() > static_cast<size_t>(2 * r.width());
    poly.reserve(decimate ? static_cast<qsizetype>(4 * r.width())
                          : static_cast<qsizetype>(2 * s.points.size()));
    // INT32_MIN marks that no column is open yet, so the first flush does nothing.
    int column = INT32_MIN;
    double colLo = 0, colHi = 0, colFirst = 0, colLast = 0, colX = 0;
    // Emits the column's first value, then its low and high only where they differ from the first
    // and last, then its last. That is at most four points, which keep both the column's extent
    // and its joins to its neighbours.
    auto flush = [&] {
      if (column == INT32_MIN) return;
      poly << QPointF(colX, colFirst);
      if (colLo != colFirst && colLo != colLast) poly << QPointF(colX, colLo);
      if (colHi != colFirst && colHi != colLast) poly << QPointF(colX, colHi);
      poly << QPointF(colX, colLast);
    };
    for (const auto& p : s.points) {
      const double x = xOf(p.time), y = yOf(*a, p.value);
      if (!decimate) {
        // Step lines hold the previous value until the next reading: a horizontal segment at the
        // old y comes before each new point.
        if (s.style == GraphStyle::Step && !poly.isEmpty()) poly << QPointF(x, poly.back().y());
        poly << QPointF(x, y);
        continue;
      }
      // Truncating x puts every point in the same whole pixel into one column.
      const int c = static_cast<int>(x);
      if (c != column) {
        flush();
        column = c;
        colX = x;
        colLo = colHi = colFirst = y;
      }
      colLo = std::min(colLo, y);
      colHi = std::max(colHi, y);
      colLast = y;
    }
    if (decimate) flush();
    // A step line carries its last value on to the plot's right edge.
    if (s.style == GraphStyle::Step && !poly.isEmpty()) poly << QPointF(r.right(), poly.back().y());
  }
}

// The polygons are in widget coordinates, so any new size must rebuild them.
void GraphChart::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  layoutChart();
}

void GraphChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const look::ThemeTable& theme = look::CurrentTheme();
  p.fillRect(rect(), theme.inputBackground);
  QFont small = font();
  small.setPixelSize(theme.captionTextSize);
  p.setFont(small);
  // With a message or no data, only centred text is painted. The text falls back to the translated
  // empty-graph text.
  if (!message_.isEmpty() || graph_.Empty()) {
    p.setPen(theme.placeholder);
    p.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
               message_.isEmpty() ? qt::QStr(i18n::T("graph.empty")) : message_);
    return;
  }
  const QRectF r = plotRect();
  // Antialiasing is off for crisp grid lines and bar edges, and back on below for bands and lines.
  p.setRenderHint(QPainter::Antialiasing, false);
  // Grid and value labels at the left axis's round values; the right axis labels its own.
  if (left_.used) {
    // Grid lines across the plot come from the left axis only, with its labels right-aligned in
    // the left margin.
    for (double v : valueTicks(left_)) {
      const double y = yOf(left_, v);
      p.setPen(theme.separator);
      p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
      p.setPen(theme.placeholder);
      p.drawText(QRectF(0, y - 8, r.left() - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                 formatGraphValue(v, {}));
    }
  }
  if (right_.used) {
    for (double v : valueTicks(right_)) {
      const double y = yOf(right_, v);
      p.setPen(theme.separator);
      // The right axis draws only short ticks beside the plot, not a second grid.
      p.drawLine(QPointF(r.right(), y), QPointF(r.right() + 4, y));
      p.setPen(theme.placeholder);
      p.drawText(QRectF(r.right() + 6, y - 8, kRightMargin - 6, 16),
                 Qt::AlignLeft | Qt::AlignVCenter, formatGraphValue(v, {}));
    }
  }
  // Time labels at whole hours, days or months.
  for (int64_t t : shownTimeTicks()) {
    const double x = xOf(t);
    p.setPen(theme.separator);
    p.drawLine(QPointF(x, r.bottom()), QPointF(x, r.bottom() + 4));
    p.setPen(theme.placeholder);
    p.drawText(QRectF(x - 45, r.bottom() + 5, 90, 16), Qt::AlignCenter,
               timeTickText(graph_.range, t));
  }
  // Bars under the lines.
  for (size_t i = 0; i < graph_.series.size(); ++i) {
    const auto& s = graph_.series[i];
    const Axis* a = axisFor(s);
    if (a == nullptr || s.style != GraphStyle::Bars) continue;
    // Bars are slightly translucent; the bar under the crosshair is drawn in full colour.
    QColor fill = SeriesColor(s.key, i);
    fill.setAlpha(200);
    const double zero = yOf(*a, 0);
    for (size_t j = 0; j < s.points.size(); ++j) {
      const double x0 = xOf(s.points[j].time), x1 = xOf(s.points[j].time + barPeriod(j, s));
      // Up to 2 pixels of gap on each side, shrinking to 15% of the bar's width so narrow bars do
      // not vanish.
      const double gap = std::min(2.0, (x1 - x0) * 0.15);
      const double y = yOf(*a, s.points[j].value);
      // The rectangle spans from the value to zero, so negative bars hang below the zero line.
      p.fillRect(QRectF(QPointF(x0 + gap, std::min(y, zero)), QPointF(x1 - gap, std::max(y, zero))),
                 static_cast<int>(j) == cursor_ && i == 0 ? SeriesColor(s.key, i) : fill);
    }
  }
  p.setRenderHint(QPainter::Antialiasing, true);
  // Each day's lowest..highest as a band under its line of averages.
  for (size_t i = 0; i < graph_.series.size(); ++i) {
    if (bands_[i].isEmpty()) continue;
    QColor fill = SeriesColor(graph_.series[i].key, i);
    fill.setAlpha(70);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPolygon(bands_[i]);
  }
  p.setBrush(Qt::NoBrush);
  for (size_t i = 0; i < graph_.series.size(); ++i) {
    if (paths_[i].isEmpty()) continue;
    p.setPen(QPen(SeriesColor(graph_.series[i].key, i), 2));
    p.drawPolyline(paths_[i]);
  }
  // Legend: colour, name and unit of each drawn series, and the axis units.
  double lx = r.left();
  for (size_t i = 0; i < graph_.series.size(); ++i) {
    const auto& s = graph_.series[i];
    if (axisFor(s) == nullptr) continue;
    const QString text =
        seriesName(s.key) + QStringLiteral(" (") + qt::QStr(s.unit) + QLatin1Char(')');
    p.fillRect(QRectF(lx, 9, 10, 10), SeriesColor(s.key, i));
    p.setPen(theme.foreground);
    const double w = p.fontMetrics().horizontalAdvance(text);
    p.drawText(QRectF(lx + 14, 4, w + 4, 20), Qt::AlignLeft | Qt::AlignVCenter, text);
    lx += w + 30;
  }
  // Crosshair.
  if (cursor_ >= 0) {
    const auto& first = graph_.series.front();
    const double x = first.style == GraphStyle::Bars
                         ? (xOf(first.points[cursor_].time) +
                            xOf(first.points[cursor_].time + barPeriod(cursor_, first))) /
                               2
                         : xOf(first.points[cursor_].time);
    p.setPen(QPen(theme.foreground, 1, Qt::DashLine));
    p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
    const QString text = crosshairText();
    // The box is measured from the text's wrapped bounding rectangle, with padding added.
    const QRectF box = p.fontMetrics()
                           .boundingRect(QRect(0, 0, 400, 200), 0, text)
                           .toRectF()
                           .adjusted(-6, -4, 6, 4);
    QRectF placed = box.translated(x + 8 - box.left(), r.top() + 4 - box.top());
    // If the box would cross the plot's right edge, it goes on the left of the line instead.
    if (placed.right() > r.right()) placed.moveRight(x - 8);
    p.setPen(theme.separator);
    p.setBrush(theme.overlayBackground);
    p.drawRoundedRect(placed, 4, 4);
    p.setPen(theme.foreground);
    p.drawText(placed, Qt::AlignCenter, text);
  }
}

// From lo to hi in steps. The tolerance keeps hi when accumulated rounding puts it just above;
// 0..50 by 10 gives 0, 10, 20, 30, 40, 50.
std::vector<double> GraphChart::valueTicks(const Axis& a) {
  std::vector<double> out;
  for (int k = 0; a.lo + k * a.step <= a.hi + a.step * 1e-6; ++k)
    out.push_back(a.lo + k * a.step);
  return out;
}

std::vector<int64_t> GraphChart::shownTimeTicks() const {
  // About one time label per 80 pixels of plot width.
  return timeTicks(graph_.range, t0_, t1_, static_cast<int>(plotRect().width() / 80));
}

// The same texts, in the same order, as paint draws: left axis values, right axis values, then
// times. Empty while a message is shown or there is no data.
QStringList GraphChart::axisTexts() const {
  QStringList out;
  if (!message_.isEmpty() || graph_.Empty()) return out;
  for (const Axis* a : {&left_, &right_}) {
    if (!a->used) continue;
    for (double v : valueTicks(*a))
      out << formatGraphValue(v, {});
  }
  for (int64_t t : shownTimeTicks())
    out << timeTickText(graph_.range, t);
  return out;
}

QString GraphChart::crosshairText() const {
  if (cursor_ < 0 || graph_.series.empty()) return {};
  const auto& first = graph_.series.front();
  const int64_t t = first.points[cursor_].time;
  const QLocale locale = qt::UiLocale();
  const QDateTime at = Local(t);
  // The header's date reads with the time on Day, as month and year for Year bars, and as weekday
  // and date otherwise.
  QString text = graph_.range == core::GraphRange::Day
                     ? locale.toString(at, QStringLiteral("d MMMM yyyy HH:mm"))
                 : graph_.range == core::GraphRange::Year && first.style == GraphStyle::Bars
                     ? locale.toString(at.date(), QStringLiteral("MMMM yyyy"))
                     : locale.toString(at.date(), QStringLiteral("ddd d MMMM yyyy"));
  for (const auto& s : graph_.series) {
    // The reading of each series at (or last before) that time.
    auto it = std::upper_bound(s.points.begin(), s.points.end(), t,
                               [](int64_t v, const core::GraphPoint& p) { return v < p.time; });
    if (it == s.points.begin()) continue;
    --it;
    text += QLatin1Char('\n') + seriesName(s.key) + QStringLiteral(": ") +
            formatGraphValue(it->value, s.unit);
    // The period's lowest and highest, where the band shows them.
    auto b = std::lower_bound(s.band.begin(), s.band.end(), it->time,
                              [](const core::GraphBand& x, int64_t v) { return x.time < v; });
    if (b != s.band.end() && b->time == it->time) {
      text += QStringLiteral(" (") + formatGraphValue(b->low, {}) + QStringLiteral(" – ") +
              formatGraphValue(b->high, s.unit) + QLatin1Char(')');
    }
  }
  return text;
}

// Clamps the index into the first series, so -3 becomes 0. An unchanged index returns early, so
// crosshairMoved is emitted only on a real move.
void GraphChart::moveCursor(int index) {
  if (graph_.series.empty() || graph_.series.front().points.empty()) return;
  index = std::clamp(index, 0, static_cast<int>(graph_.series.front().points.size()) - 1);
  if (index == cursor_) return;
  cursor_ = index;
  update();
  emit crosshairMoved(crosshairText());
}

void GraphChart::setCrosshairAtX(double x) {
  if (graph_.Empty() || graph_.series.front().points.empty()) return;
  const auto& pts = graph_.series.front().points;
  const auto& first = graph_.series.front();
  const double r0 = plotRect().left();
  // Inverse of xOf: the pointer's x back to a time in the span.
  const int64_t t =
      t0_ + static_cast<int64_t>((x - r0) / plotRect().width() * static_cast<double>(t1_ - t0_));
  // Bars: the period the pointer is in; lines: the nearest reading.
  auto it = std::upper_bound(pts.begin(), pts.end(), t,
                             [](int64_t v, const core::GraphPoint& p) { return v < p.time; });
  int index = static_cast<int>(it - pts.begin());
  // For bars, the last point at or before t, clamped to the first bar before the series starts.
  if (first.style == GraphStyle::Bars) {
    index = std::max(0, index - 1);
  } else if (index > 0 && (index == static_cast<int>(pts.size()) ||
                           t - pts[index - 1].time < pts[index].time - t)) {
    --index;
  }
  moveCursor(index);
}

void GraphChart::mouseMoveEvent(QMouseEvent* e) {
  // The plot is widened by 4 pixels on each side, so the pointer can reach the edge points.
  if (plotRect().adjusted(-4, 0, 4, 0).contains(e->position())) setCrosshairAtX(e->position().x());
}

void GraphChart::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
}

void GraphChart::keyPressEvent(QKeyEvent* e) {
  if (graph_.Empty()) return QWidget::keyPressEvent(e);
  const int n = static_cast<int>(graph_.series.front().points.size());
  // PageUp and PageDown jump about a twelfth of the points, at least one.
  const int big = std::max(1, n / 12);
  switch (e->key()) {
    case Qt::Key_Left:
      // With no crosshair yet, Left starts at the last point and Right at the first. PageUp from
      // none clamps to 0.
      moveCursor(cursor_ < 0 ? n - 1 : cursor_ - 1);
      break;
    case Qt::Key_Right:
      moveCursor(cursor_ < 0 ? 0 : cursor_ + 1);
      break;
    case Qt::Key_PageUp:
      moveCursor(cursor_ - big);
      break;
    case Qt::Key_PageDown:
      moveCursor(cursor_ + big);
      break;
    case Qt::Key_Home:
      moveCursor(0);
      break;
    case Qt::Key_End:
      moveCursor(n - 1);
      break;
    default:
      QWidget::keyPressEvent(e);
  }
}

}  // namespace velmo::components
