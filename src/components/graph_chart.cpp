#include "components/graph_chart.h"

#include <QDateTime>
#include <QKeyEvent>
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

constexpr double kLeftMargin = 56, kRightMargin = 56, kTopMargin = 26, kBottomMargin = 26;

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

// Rounded tick step for a span: 1, 2 or 5 times a power of ten.
double NiceStep(double span, int ticks) {
  const double raw = span / std::max(1, ticks);
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (raw <= m * mag) return m * mag;
  }
  return 10 * mag;
}

QDateTime Local(int64_t t) {
  return QDateTime::fromSecsSinceEpoch(t);
}

}  // namespace

QString seriesName(std::string_view key) {
  return qt::QStr(i18n::T("graph.series." + std::string(key)));
}

QString formatGraphValue(double v, const std::string& unit) {
  QString n = QString::number(v, 'f', 2);
  while (n.contains(QLatin1Char('.')) &&
         (n.endsWith(QLatin1Char('0')) || n.endsWith(QLatin1Char('.')))) {
    n.chop(1);
  }
  if (n == QStringLiteral("-0")) n = QStringLiteral("0");
  return unit.empty() ? n : n + QLatin1Char(' ') + qt::QStr(unit);
}

GraphChart::GraphChart(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("graphChart"));
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void GraphChart::setGraph(core::Graph graph) {
  graph_ = std::move(graph);
  message_.clear();
  cursor_ = -1;
  layoutChart();
  update();
}

void GraphChart::setMessage(const QString& text) {
  message_ = text;
  graph_ = {};
  paths_.clear();
  cursor_ = -1;
  update();
}

QRectF GraphChart::plotRect() const {
  return QRectF(kLeftMargin, kTopMargin, std::max(1.0, width() - kLeftMargin - kRightMargin),
                std::max(1.0, height() - kTopMargin - kBottomMargin));
}

double GraphChart::xOf(int64_t t) const {
  const QRectF r = plotRect();
  return r.left() + r.width() * static_cast<double>(t - t0_) / static_cast<double>(t1_ - t0_);
}

double GraphChart::yOf(const Axis& a, double v) const {
  const QRectF r = plotRect();
  return r.bottom() - r.height() * (v - a.lo) / (a.hi - a.lo);
}

const GraphChart::Axis* GraphChart::axisFor(const core::GraphSeries& s) const {
  if (left_.used && s.unit == left_.unit) return &left_;
  if (right_.used && s.unit == right_.unit) return &right_;
  return nullptr;
}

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
  left_ = right_ = {};
  paths_.assign(graph_.series.size(), {});
  if (graph_.Empty()) return;
  // The time span, bars taking their whole period; the axes from the series' figures.
  t0_ = INT64_MAX;
  t1_ = INT64_MIN;
  for (const auto& s : graph_.series) {
    if (s.points.empty()) continue;
    t0_ = std::min(t0_, s.points.front().time);
    int64_t end = s.points.back().time;
    if (s.style == GraphStyle::Bars) end += barPeriod(s.points.size() - 1, s);
    t1_ = std::max(t1_, end);
    Axis* a = !left_.used || left_.unit == s.unit     ? &left_
              : !right_.used || right_.unit == s.unit ? &right_
                                                      : nullptr;
    if (a == nullptr) continue;  // a third unit is listed under the chart, not drawn
    double lo = s.points.front().value, hi = lo;
    for (const auto& p : s.points) {
      lo = std::min(lo, p.value);
      hi = std::max(hi, p.value);
    }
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
  if (t1_ <= t0_) t1_ = t0_ + 1;
  for (Axis* a : {&left_, &right_}) {
    if (!a->used) continue;
    if (a->hi - a->lo < 1e-9) {
      a->lo -= 1;
      a->hi += 1;
    }
    const double step = NiceStep(a->hi - a->lo, 4);
    a->lo = std::floor(a->lo / step) * step;
    a->hi = std::ceil(a->hi / step) * step;
  }
  // Lines in widget coordinates, at most a lowest and a highest point per pixel column, so that
  // ten thousand points cost what the chart's width costs.
  const QRectF r = plotRect();
  for (size_t i = 0; i < graph_.series.size(); ++i) {
    const auto& s = graph_.series[i];
    const Axis* a = axisFor(s);
    if (a == nullptr || s.style == GraphStyle::Bars) continue;
    QPolygonF& poly = paths_[i];
    const bool decimate = s.points.size() > static_cast<size_t>(2 * r.width());
    poly.reserve(decimate ? static_cast<qsizetype>(4 * r.width())
                          : static_cast<qsizetype>(2 * s.points.size()));
    int column = INT32_MIN;
    double colLo = 0, colHi = 0, colFirst = 0, colLast = 0, colX = 0;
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
        if (s.style == GraphStyle::Step && !poly.isEmpty()) poly << QPointF(x, poly.back().y());
        poly << QPointF(x, y);
        continue;
      }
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
    if (s.style == GraphStyle::Step && !poly.isEmpty()) poly << QPointF(r.right(), poly.back().y());
  }
}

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
  if (!message_.isEmpty() || graph_.Empty()) {
    p.setPen(theme.placeholder);
    p.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
               message_.isEmpty() ? qt::QStr(i18n::T("graph.empty")) : message_);
    return;
  }
  const QRectF r = plotRect();
  p.setRenderHint(QPainter::Antialiasing, false);
  // Grid and value labels of both axes.
  const double h = r.height();
  for (int k = 0; k <= 4; ++k) {
    const double y = r.bottom() - h * k / 4;
    p.setPen(theme.separator);
    p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    p.setPen(theme.placeholder);
    if (left_.used) {
      const double v = left_.lo + (left_.hi - left_.lo) * k / 4;
      p.drawText(QRectF(0, y - 8, r.left() - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                 formatGraphValue(v, {}));
    }
    if (right_.used) {
      const double v = right_.lo + (right_.hi - right_.lo) * k / 4;
      p.drawText(QRectF(r.right() + 4, y - 8, kRightMargin - 4, 16),
                 Qt::AlignLeft | Qt::AlignVCenter, formatGraphValue(v, {}));
    }
  }
  // Time labels: hours by day, days by week and month, months by year.
  const QString fmt = graph_.range == core::GraphRange::Day    ? QStringLiteral("HH:mm")
                      : graph_.range == core::GraphRange::Year ? QStringLiteral("MMM yy")
                                                               : QStringLiteral("dd/MM");
  const int labels = std::max(2, static_cast<int>(r.width() / 90));
  for (int k = 0; k <= labels; ++k) {
    const int64_t t = t0_ + (t1_ - t0_) * k / labels;
    const double x = xOf(t);
    p.setPen(theme.separator);
    p.drawLine(QPointF(x, r.bottom()), QPointF(x, r.bottom() + 4));
    p.setPen(theme.placeholder);
    p.drawText(QRectF(x - 45, r.bottom() + 5, 90, 16), Qt::AlignCenter, Local(t).toString(fmt));
  }
  // Bars under the lines.
  for (size_t i = 0; i < graph_.series.size(); ++i) {
    const auto& s = graph_.series[i];
    const Axis* a = axisFor(s);
    if (a == nullptr || s.style != GraphStyle::Bars) continue;
    QColor fill = SeriesColor(s.key, i);
    fill.setAlpha(200);
    const double zero = yOf(*a, 0);
    for (size_t j = 0; j < s.points.size(); ++j) {
      const double x0 = xOf(s.points[j].time), x1 = xOf(s.points[j].time + barPeriod(j, s));
      const double gap = std::min(2.0, (x1 - x0) * 0.15);
      const double y = yOf(*a, s.points[j].value);
      p.fillRect(QRectF(QPointF(x0 + gap, std::min(y, zero)), QPointF(x1 - gap, std::max(y, zero))),
                 static_cast<int>(j) == cursor_ && i == 0 ? SeriesColor(s.key, i) : fill);
    }
  }
  p.setRenderHint(QPainter::Antialiasing, true);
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
    const QRectF box = p.fontMetrics()
                           .boundingRect(QRect(0, 0, 400, 200), 0, text)
                           .toRectF()
                           .adjusted(-6, -4, 6, 4);
    QRectF placed = box.translated(x + 8 - box.left(), r.top() + 4 - box.top());
    if (placed.right() > r.right()) placed.moveRight(x - 8);
    p.setPen(theme.separator);
    p.setBrush(theme.overlayBackground);
    p.drawRoundedRect(placed, 4, 4);
    p.setPen(theme.foreground);
    p.drawText(placed, Qt::AlignCenter, text);
  }
}

QString GraphChart::crosshairText() const {
  if (cursor_ < 0 || graph_.series.empty()) return {};
  const auto& first = graph_.series.front();
  const int64_t t = first.points[cursor_].time;
  const QString fmt = graph_.range == core::GraphRange::Day    ? QStringLiteral("dd/MM HH:mm")
                      : graph_.range == core::GraphRange::Year ? QStringLiteral("MMMM yyyy")
                                                               : QStringLiteral("dd/MM/yyyy");
  QString text = Local(t).toString(fmt);
  for (const auto& s : graph_.series) {
    // The reading of each series at (or last before) that time.
    auto it = std::upper_bound(s.points.begin(), s.points.end(), t,
                               [](int64_t v, const core::GraphPoint& p) { return v < p.time; });
    if (it == s.points.begin()) continue;
    --it;
    text += QLatin1Char('\n') + seriesName(s.key) + QStringLiteral(": ") +
            formatGraphValue(it->value, s.unit);
  }
  return text;
}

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
  const int64_t t =
      t0_ + static_cast<int64_t>((x - r0) / plotRect().width() * static_cast<double>(t1_ - t0_));
  // Bars: the period the pointer is in; lines: the nearest reading.
  auto it = std::upper_bound(pts.begin(), pts.end(), t,
                             [](int64_t v, const core::GraphPoint& p) { return v < p.time; });
  int index = static_cast<int>(it - pts.begin());
  if (first.style == GraphStyle::Bars) {
    index = std::max(0, index - 1);
  } else if (index > 0 && (index == static_cast<int>(pts.size()) ||
                           t - pts[index - 1].time < pts[index].time - t)) {
    --index;
  }
  moveCursor(index);
}

void GraphChart::mouseMoveEvent(QMouseEvent* e) {
  if (plotRect().adjusted(-4, 0, 4, 0).contains(e->position())) setCrosshairAtX(e->position().x());
}

void GraphChart::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
}

void GraphChart::keyPressEvent(QKeyEvent* e) {
  if (graph_.Empty()) return QWidget::keyPressEvent(e);
  const int n = static_cast<int>(graph_.series.front().points.size());
  const int big = std::max(1, n / 12);
  switch (e->key()) {
    case Qt::Key_Left:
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
