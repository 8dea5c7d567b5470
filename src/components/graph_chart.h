// The history chart: lines, step lines and bars of a device's graph series over time, drawn with
// QPainter in one small class. Series of up to two units, one axis each; a crosshair follows
// the mouse or the arrow keys and tells the exact time and values under it. A message (loading,
// failure, no data) takes the chart's place without changing the dialog's layout.
#pragma once

#include <QPolygonF>
#include <QStringList>
#include <QWidget>

#include "models/graph.h"

namespace velmo::components {

class GraphChart : public QWidget {
  Q_OBJECT

 public:
  explicit GraphChart(QWidget* parent = nullptr);

  void setGraph(core::Graph graph);
  void setMessage(const QString& text);
  const core::Graph& graph() const { return graph_; }
  QString message() const { return message_; }

  // The index (into the first series) under the crosshair, -1 when none; and what it reports.
  int crosshairIndex() const { return cursor_; }
  QString crosshairText() const;
  // The labels of both axes as drawn: values, then times.
  QStringList axisTexts() const;
  // Puts the crosshair at the point nearest to widget x coordinate `x`.
  void setCrosshairAtX(double x);

  QSize sizeHint() const override { return {560, 260}; }
  QSize minimumSizeHint() const override { return {240, 140}; }

 signals:
  void crosshairMoved(const QString& text);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  struct Axis {
    std::string unit;
    double lo = 0, hi = 1, step = 1;
    bool used = false;
  };
  void layoutChart();
  QRectF plotRect() const;
  double xOf(int64_t t) const;
  double yOf(const Axis& a, double v) const;
  const Axis* axisFor(const core::GraphSeries& s) const;
  int64_t barPeriod(size_t i, const core::GraphSeries& s) const;
  void moveCursor(int index);
  static std::vector<double> valueTicks(const Axis& a);
  std::vector<int64_t> shownTimeTicks() const;

  core::Graph graph_;
  QString message_;
  Axis left_, right_;
  int64_t t0_ = 0, t1_ = 1;
  std::vector<QPolygonF> paths_;  // per series, in widget coordinates (lines only)
  std::vector<QPolygonF> bands_;  // per series, its lowest..highest band (months and years)
  int cursor_ = -1;
};

// A series' display name ("Temperature") in the current language.
QString seriesName(std::string_view key);
// A value as the chart prints it: at most two decimals, trailing zeros dropped, with the unit,
// written as the UI's language writes numbers.
QString formatGraphValue(double v, const std::string& unit);

// A round step for an axis spanning `span` in about `ticks` steps: 1, 2, 2.5 or 5 times a power
// of ten.
double niceStep(double span, int ticks);
// The times (seconds since the epoch) of the time axis's labels in [t0, t1], at most about
// `most` of them: whole hours of the day, days of a week or month, first days of months of a
// year, in local time.
std::vector<int64_t> timeTicks(core::GraphRange range, int64_t t0, int64_t t1, int most);
// The label of a time tick and the crosshair's time, in the UI's language ("dic 2025").
QString timeTickText(core::GraphRange range, int64_t t);

}  // namespace velmo::components
