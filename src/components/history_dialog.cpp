/*
 * Builds a device's history dialog: a list of past events loaded in the background, and, when the
 * device offers graph ranges, range buttons, a chart and per-series figures above it.
 * ShowHistoryDialog creates the dialog, starts the graph, shows the dialog and fetches the events.
 * Each answer reaches ShowResult or ShowGraph only while the dialog still exists. The event list
 * replaces a loading pane in a stacked layout, and groupEvents folds bursts of close events into a
 * range row plus a summary row. closeOnce cancels both loads once the dialog really closes or is
 * destroyed. A generation counter drops graph answers for ranges no longer chosen.
 */
#include "components/history_dialog.h"

#include "look/separator.h"

#include <QButtonGroup>
#include <QKeyEvent>

#include <QFrame>
#include <QHideEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "components/graph_chart.h"
#include "i18n/error_text.h"
#include "i18n/registry.h"
#include "look/importance.h"
#include "look/theme.h"
#include "models/device_text.h"
#include "qt/background.h"
#include "qt/text.h"
#include "util/format.h"

namespace velmo::components {

using qt::QStr;

using core::DeviceEvent;
using core::Instant;
using i18n::T;

namespace {

// An absolute difference, so a burst is found whichever way the list is ordered in time.
Instant::Duration AbsDiff(const Instant& a, const Instant& b) {
  const auto d = a.Since(b);
  return d < Instant::Duration::zero() ? -d : d;
}

// True when t's civil date equals today's date in local time, by the injected clock.
bool IsToday(const Instant& t, const core::Clock& clock) {
  return core::SameDay(t.Civil(), clock.Now().In(core::TimeZoneKind::Local).Civil());
}

std::string ShortMonth(int month) {
  return qt::UiLocale().monthName(month, QLocale::ShortFormat).toStdString();
}

QWidget* Separator(QWidget* parent) {
  auto* line = new look::SeparatorLine(parent);
  line->setObjectName(QStringLiteral("historySeparator"));
  return line;
}

// The button closes the dialog; with WA_DeleteOnClose, closing also deletes it.
QPushButton* CloseButton(HistoryDialog* dialog, QWidget* parent) {
  auto* button = new QPushButton(QStr(T("history.close")), parent);
  button->setObjectName(QStringLiteral("historyClose"));
  QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::close);
  return button;
}

// The theme padding between items.
int Padding() {
  return look::CurrentTheme().padding;
}

}  // namespace

// A burst is a run of consecutive events, each within kHistoryBurstGap of the one before. Runs of
// one or two stay single rows. Three or more become a range row followed by a summary row, so five
// events seconds apart give Range then Summary with a count of 5. The range's startEvent is the
// burst's last event in list order, and endEvent is its first.
std::vector<historyRow> groupEvents(const std::vector<DeviceEvent>& events) {
  std::vector<historyRow> rows;
  size_t start = 0;
  while (start < events.size()) {
    size_t end = start + 1;  // one past the burst's last event
    while (end < events.size() &&
           AbsDiff(events[end].Date, events[end - 1].Date) <= kHistoryBurstGap) {
      ++end;
    }
    const size_t n = end - start;
    if (n < 3) {
      for (size_t i = start; i < end; ++i) {
        historyRow r;
        r.kind = historyRowSingle;
        r.event = events[i];
        rows.push_back(std::move(r));
      }
    } else {
      historyRow range;
      range.kind = historyRowRange;
      range.startEvent = events[end - 1];
      range.endEvent = events[start];
      rows.push_back(std::move(range));
      historyRow summary;
      summary.kind = historyRowSummary;
      summary.count = static_cast<int64_t>(n);
      // The summary's duration is the gap between the burst's first and last events.
      summary.duration = AbsDiff(events[start].Date, events[end - 1].Date);
      rows.push_back(std::move(summary));
    }
    start = end;
  }
  return rows;
}

// A zero instant prints "-". Today's events show hour, minute and second; others show day, the
// locale's short month name, year and hour:minute.
std::string formatEventDate(const Instant& t, const core::Clock& clock) {
  if (t.IsZero()) return "-";
  const core::CivilTime c = t.Civil();
  char buf[32];
  if (IsToday(t, clock)) {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", c.hour, c.minute, c.second);
  } else {
    // The month by name, as the language writes it: "2 Nov 2025" never reads as February.
    std::snprintf(buf, sizeof buf, "%d %s %04d %02d:%02d", c.day, ShortMonth(c.month).c_str(),
                  c.year, c.hour, c.minute);
  }
  return buf;
}

// The same as formatEventDate without seconds or year, for the more crowded range rows.
std::string formatEventDateShort(const Instant& t, const core::Clock& clock) {
  if (t.IsZero()) return "-";
  const core::CivilTime c = t.Civil();
  char buf[32];
  if (IsToday(t, clock)) {
    std::snprintf(buf, sizeof buf, "%02d:%02d", c.hour, c.minute);
  } else {
    std::snprintf(buf, sizeof buf, "%d %s %02d:%02d", c.day, ShortMonth(c.month).c_str(), c.hour,
                  c.minute);
  }
  return buf;
}

// Truncates to whole units: 45 seconds give "45s", 12.9 minutes give "12m", 90 minutes give
// "1h30m" and 120 give "2h".
std::string formatDuration(Instant::Duration d) {
  using namespace std::chrono;
  if (d < seconds(60)) return core::Format("%ds", duration_cast<seconds>(d).count());
  if (d < hours(1)) return core::Format("%dm", duration_cast<minutes>(d).count());
  const auto h = duration_cast<hours>(d).count();
  const auto m = duration_cast<minutes>(d).count() % 60;
  if (m != 0) return core::Format("%dh%dm", h, m);
  return core::Format("%dh", h);
}

QWidget* buildHistoryContent(const std::vector<DeviceEvent>& events, HistoryDialog* dialog,
                             const core::Clock& clock) {
  auto* content = new QWidget();
  content->setObjectName(QStringLiteral("historyContent"));

  auto* list = new QWidget();
  auto* rowsBox = new QVBoxLayout(list);
  rowsBox->setSpacing(Padding());
  const std::vector<historyRow> rows = groupEvents(events);
  for (size_t i = 0; i < rows.size(); ++i) {
    const historyRow& row = rows[i];
    // A separator goes before every row except the first and summaries, so each summary stays with
    // its range row.
    if (i != 0 && row.kind != historyRowSummary) rowsBox->addWidget(Separator(list));
    auto* label = new QLabel(list);
    label->setObjectName(QStringLiteral("historyRow"));
    // The row's kind is exposed as a dynamic property on the label.
    label->setProperty("rowKind", static_cast<int>(row.kind));
    switch (row.kind) {
      case historyRowSingle:
        label->setText(QStr(row.event.Value + "  —  " + formatEventDate(row.event.Date, clock)));
        break;
      case historyRowRange:
        label->setText(
            QStr(core::Format("%s  %s  ›  %s  %s", row.startEvent.Value,
                              formatEventDateShort(row.startEvent.Date, clock), row.endEvent.Value,
                              formatEventDateShort(row.endEvent.Date, clock))));
        label->setWordWrap(true);
        break;
      case historyRowSummary: {
        const std::string text =
            core::Format(T("history.group.summary"), row.count, formatDuration(row.duration));
        label->setText(QStr(core::Format("    ···  %s  ···", text)));
        QFont f = label->font();
        f.setItalic(true);
        label->setFont(f);
        break;
      }
    }
    rowsBox->addWidget(label);
  }
  rowsBox->addStretch(1);

  auto* scroll = new QScrollArea(content);
  scroll->setObjectName(QStringLiteral("historyScroll"));
  scroll->setAccessibleName(QStr(T("history.dialog.title")));
  scroll->setWidget(list);
  scroll->setWidgetResizable(true);
  // No horizontal scrolling: long range rows wrap instead.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);

  auto* footer = new QVBoxLayout();
  footer->setSpacing(Padding());
  footer->addWidget(Separator(content));
  auto* total = new QLabel(
      QStr(core::Format("%s: %d", T("history.total"), static_cast<int64_t>(events.size()))),
      content);
  total->setObjectName(QStringLiteral("historyTotal"));
  total->setAlignment(Qt::AlignCenter);
  footer->addWidget(total);
  footer->addWidget(CloseButton(dialog, content));

  auto* border = new QVBoxLayout(content);
  border->setContentsMargins(0, 0, 0, 0);
  border->setSpacing(Padding());
  border->addWidget(scroll, 1);
  border->addLayout(footer);
  return content;
}

// ctx_ bounds the event load with kHistoryTimeout from the start. The stack holds only the loading
// pane until ShowResult swaps it out.
HistoryDialog::HistoryDialog(QWidget* parent, core::Device device, const core::Clock& clock)
    : QDialog(parent),
      device_(std::move(device)),
      clock_(clock),
      ctx_(core::Context::WithTimeout(core::Context::Background(), kHistoryTimeout)) {
  setObjectName(QStringLiteral("historyDialog"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(QStr(core::Format("%s — %s", T("history.dialog.title"), device_.Name)));

  auto* loading = new QWidget(this);
  loading->setObjectName(QStringLiteral("historyLoadingPane"));
  auto* loadingBox = new QVBoxLayout(loading);
  loadingBox->addStretch(1);
  busy_ = new QProgressBar(loading);
  busy_->setObjectName(QStringLiteral("historyBusy"));
  // A 0..0 range makes a busy indicator with no progress value.
  busy_->setRange(0, 0);  // a running busy indicator
  busy_->setTextVisible(false);
  busy_->setMaximumWidth(160);
  loadingBox->addWidget(busy_, 0, Qt::AlignHCenter);
  auto* loadingLabel = new QLabel(QStr(T("history.loading")), loading);
  loadingLabel->setObjectName(QStringLiteral("historyLoading"));
  loadingLabel->setAlignment(Qt::AlignCenter);
  loadingBox->addWidget(loadingLabel);
  loadingBox->addStretch(1);

  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(Padding(), Padding(), Padding(), Padding());
  stack_ = new QStackedLayout();
  outer_->addLayout(stack_, 1);
  stack_->addWidget(loading);
  resize(360, 480);
}

// Cancels the loads when the dialog is destroyed without a non-spontaneous hide first; closeOnce
// does its work only once.
HistoryDialog::~HistoryDialog() {
  closeOnce();
}

void HistoryDialog::hideEvent(QHideEvent* e) {
  QDialog::hideEvent(e);
  // A minimised parent hides the dialog too; only a real close ends the load.
  if (!e->spontaneous()) closeOnce();
}

// closed_ makes this run once. ShowResult, ShowGraph and LoadGraph ignore everything after it.
void HistoryDialog::closeOnce() {
  if (closed_) return;
  closed_ = true;
  ctx_.Cancel();
  graphCtx_.Cancel();
}

// Does nothing when the device has no graph ranges or the chart already exists. Day starts checked
// and loaded.
void HistoryDialog::StartGraph(core::ServicePtr service) {
  const std::vector<core::GraphRange> ranges = core::GraphRangesFor(device_);
  if (ranges.empty() || chart_ != nullptr) return;
  service_ = std::move(service);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(Padding());
  ranges_ = new QButtonGroup(this);
  ranges_->setExclusive(true);
  for (core::GraphRange r : ranges) {
    const std::string name(core::GraphRangeName(r));
    auto* b = new QPushButton(QStr(T("graph.range." + name)), this);
    b->setObjectName(QStr("graphRange_" + name));
    b->setCheckable(true);
    b->setChecked(r == core::GraphRange::Day);
    b->setToolTip(QStr(name.substr(0, 1)).toUpper());  // the key that picks it
    // The button id is the range's int value, which the idClicked handler casts back to a range.
    ranges_->addButton(b, static_cast<int>(r));
    buttons->addWidget(b);
    look::MarkChosenWhenChecked(b);
  }
  buttons->addStretch(1);
  connect(ranges_, &QButtonGroup::idClicked, this,
          [this](int id) { LoadGraph(static_cast<core::GraphRange>(id)); });
  chart_ = new GraphChart(this);
  chart_->setMinimumHeight(220);
  stats_ = new QLabel(this);
  stats_->setObjectName(QStringLiteral("graphStats"));
  stats_->setWordWrap(true);
  stats_->setAlignment(Qt::AlignCenter);
  stats_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The buttons, chart, figures and a separator go above the stacked event pane, which stays last
  // in outer_.
  outer_->insertLayout(0, buttons);
  outer_->insertWidget(1, chart_, 2);
  outer_->insertWidget(2, stats_);
  outer_->insertWidget(3, Separator(this));
  resize(640, 720);
  LoadGraph(core::GraphRange::Day);
}

void HistoryDialog::LoadGraph(core::GraphRange range) {
  if (chart_ == nullptr || closed_) return;
  range_ = range;
  if (auto* b = ranges_->button(static_cast<int>(range))) {
    // The keyboard's place follows the range chosen by its key.
    const bool focusOnRanges = std::ranges::any_of(
        ranges_->buttons(), [](const QAbstractButton* other) { return other->hasFocus(); });
    b->setChecked(true);
    if (focusOnRanges) b->setFocus(Qt::OtherFocusReason);
  }
  // Cancelling the previous context stops a slower request for the old range.
  graphCtx_.Cancel();
  graphCtx_ = core::Context::WithTimeout(core::Context::Background(), kGraphTimeout);
  // Each load gets a new generation, so ShowGraph can tell this load's answer from older ones that
  // still arrive.
  const uint64_t generation = ++graphGeneration_;
  chart_->setMessage(QStr(T("graph.loading")));
  stats_->clear();
  // The background work gets copies of the service, context and device rather than touching the
  // dialog. The QPointer makes the callback skip a dialog that has been deleted.
  QPointer<HistoryDialog> handle(this);
  qt::RunThenCallback([service = service_, ctx = graphCtx_, device = device_,
                       range] { return service->GetDeviceGraph(ctx, device, range); },
                      this,
                      [handle, generation](core::Result<core::Graph> result) {
                        if (handle) handle->ShowGraph(generation, result);
                      });
}

void HistoryDialog::ShowGraph(uint64_t generation, const core::Result<core::Graph>& result) {
  // Stale generations are dropped, so a fast click from Day to Week never lets the Day answer
  // replace Week's.
  if (closed_ || chart_ == nullptr || generation != graphGeneration_) return;
  if (!result) {
    chart_->setMessage(QStr(core::Format(T("graph.error"), result.error().message)));
    return;
  }
  if (result->Empty()) {
    chart_->setMessage(QStr(T("graph.empty")));
    return;
  }
  chart_->setGraph(*result);
  // The range's figures of each series, in its unit.
  QStringList lines;
  for (const core::GraphSeries& s : result->series) {
    // A series is listed only when it has a minimum, maximum and average; its total is added when
    // it has one.
    if (!s.min || !s.max || !s.avg) continue;
    QString line = seriesName(s.key) + QStringLiteral(":  ") + QStr(T("graph.min")) +
                   QLatin1Char(' ') + formatGraphValue(*s.min, s.unit) + QStringLiteral("  ·  ") +
                   QStr(T("graph.max")) + QLatin1Char(' ') + formatGraphValue(*s.max, s.unit) +
                   QStringLiteral("  ·  ") + QStr(T("graph.avg")) + QLatin1Char(' ') +
                   formatGraphValue(*s.avg, s.unit);
    if (s.total) {
      line += QStringLiteral("  ·  ") + QStr(T("graph.total")) + QLatin1Char(' ') +
              formatGraphValue(*s.total, s.unit);
    }
    lines << line;
  }
  stats_->setText(lines.join(QLatin1Char('\n')));
}

void HistoryDialog::keyPressEvent(QKeyEvent* e) {
  // D, W, M, Y switch the chart's range, when the device offers it.
  if (chart_ != nullptr && e->modifiers() == Qt::NoModifier) {
    // Indexed by the range's int value; only ranges the device offers are matched.
    static constexpr int kKeys[] = {Qt::Key_D, Qt::Key_W, Qt::Key_M, Qt::Key_Y};
    for (core::GraphRange r : core::GraphRangesFor(device_)) {
      if (e->key() == kKeys[static_cast<int>(r)]) {
        LoadGraph(r);
        return;
      }
    }
  }
  // Any other key, or one pressed with a modifier, gets the dialog's default handling.
  QDialog::keyPressEvent(e);
}

// Centred text with a close button at the bottom, shown in place of the event list.
QWidget* HistoryDialog::messagePane(const QString& text, const char* objectName) {
  auto* pane = new QWidget(this);
  auto* box = new QVBoxLayout(pane);
  box->addStretch(1);
  auto* label = new QLabel(text, pane);
  label->setObjectName(QString::fromLatin1(objectName));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  box->addWidget(label);
  box->addStretch(1);
  box->addWidget(CloseButton(this, pane));
  return pane;
}

void HistoryDialog::ShowResult(const core::Result<std::vector<DeviceEvent>>& result) {
  if (closed_) return;
  // A 0..1 range turns the busy indicator back into a plain bar.
  busy_->setRange(0, 1);  // stops the indicator
  QWidget* next = nullptr;
  if (!result) {
    next = messagePane(QStr(core::Format(T("device.error"), i18n::UserErrorText(result.error()))),
                       "historyError");
  } else if (result->empty()) {
    next = messagePane(QStr(T("history.empty")), "historyEmpty");
  } else {
    // The server logs a switch as "On" and "Off": read as the device's own words ("Accesa").
    std::vector<DeviceEvent> events = *result;
    for (DeviceEvent& e : events) {
      if (e.Value == "On") e.Value = std::string(core::DeviceOnLabel(device_.Type));
      if (e.Value == "Off") e.Value = std::string(core::DeviceOffLabel(device_.Type));
    }
    next = buildHistoryContent(events, this, clock_);
    next->setParent(this);
  }
  // The new pane is shown before the old one is removed. deleteLater deletes the old pane once
  // control returns to the event loop, not while this call is still running.
  QWidget* old = stack_->currentWidget();
  stack_->addWidget(next);
  stack_->setCurrentWidget(next);
  if (old != nullptr) {
    stack_->removeWidget(old);
    old->deleteLater();
  }
}

// Returns a guarded pointer that becomes null once the dialog is deleted. The event request uses
// the dialog's request context, and its answer reaches ShowResult only while the dialog exists.
QPointer<HistoryDialog> ShowHistoryDialog(QWidget* parent, core::ServicePtr service,
                                          const core::Device& device, const core::Clock& clock) {
  auto* dialog = new HistoryDialog(parent, device, clock);
  QPointer<HistoryDialog> handle(dialog);
  dialog->StartGraph(service);
  dialog->show();
  qt::RunThenCallback(
      [service = std::move(service), ctx = dialog->requestContext(), id = device.ID] {
        return service->GetDeviceHistory(ctx, id, kHistoryLimit);
      },
      dialog,
      [handle](core::Result<std::vector<DeviceEvent>> result) {
        if (handle) handle->ShowResult(result);
      });
  return handle;
}

}  // namespace velmo::components
