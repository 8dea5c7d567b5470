// The history dialog: loads a device's recent events in the background and lists them, folding
// bursts of events less than two minutes apart into a range row and a summary row.
#pragma once

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <string>
#include <vector>

#include "backend/service.h"
#include "models/device.h"
#include "util/context.h"
#include "util/instant.h"

class QButtonGroup;
class QLabel;
class QProgressBar;
class QStackedLayout;
class QVBoxLayout;

namespace velmo::components {

class GraphChart;

enum historyRowKind : int {
  historyRowSingle = 0,
  historyRowRange = 1,
  historyRowSummary = 2,
};

struct historyRow {
  historyRowKind kind = historyRowSingle;
  core::DeviceEvent event;             // single
  core::DeviceEvent startEvent;        // range: the burst's last event in list order
  core::DeviceEvent endEvent;          // range: the burst's first event in list order
  int64_t count = 0;                   // summary
  core::Instant::Duration duration{};  // summary
};

// Neighbours at most this far apart belong to one burst.
inline constexpr auto kHistoryBurstGap = std::chrono::seconds(120);
// Events asked for per dialog, and how long the load may take.
inline constexpr int64_t kHistoryLimit = 200;
inline constexpr auto kHistoryTimeout = std::chrono::seconds(10);
inline constexpr auto kGraphTimeout = std::chrono::seconds(15);

std::vector<historyRow> groupEvents(const std::vector<core::DeviceEvent>& events);

// "09:41:07" for today (local date, the instant read in its own zone), "03/11/2025 18:20"
// otherwise, "-" for the zero instant.
std::string formatEventDate(const core::Instant& t, const core::Clock& clock);
// "09:41" for today, "03/11 18:20" otherwise, "-" for the zero instant.
std::string formatEventDateShort(const core::Instant& t, const core::Clock& clock);
// "45s", "12m", "2h15m", "3h".
std::string formatDuration(core::Instant::Duration d);

class HistoryDialog;

// The list of grouped rows with the total and a Close button, for `dialog`.
QWidget* buildHistoryContent(const std::vector<core::DeviceEvent>& events, HistoryDialog* dialog,
                             const core::Clock& clock);

// Opens the dialog over `parent` at once and starts the load. The dialog deletes itself when it
// closes; the returned pointer is for callers that want to watch it.
QPointer<HistoryDialog> ShowHistoryDialog(QWidget* parent, core::ServicePtr service,
                                          const core::Device& device,
                                          const core::Clock& clock = core::SystemClock());

class HistoryDialog : public QDialog {
  Q_OBJECT

 public:
  HistoryDialog(QWidget* parent, core::Device device, const core::Clock& clock);
  ~HistoryDialog() override;

  const core::Device& device() const { return device_; }
  // The request the load runs under; cancelled when the dialog closes.
  const core::Context& requestContext() const { return ctx_; }
  bool closed() const { return closed_; }

  // Shows the outcome of the load, unless the dialog has closed meanwhile.
  void ShowResult(const core::Result<std::vector<core::DeviceEvent>>& result);

  // For sensors and meters: the chart above the events, with its range buttons, loading the
  // day from `service` at once. Nothing for other devices.
  void StartGraph(core::ServicePtr service);
  // Asks for another range (what the buttons and the keys D, W, M, Y do); a load still running
  // for the range before is cancelled and its answer dropped.
  void LoadGraph(core::GraphRange range);
  // Shows a graph answer for the load numbered `generation`, unless a newer load has started.
  void ShowGraph(uint64_t generation, const core::Result<core::Graph>& result);
  GraphChart* chart() const { return chart_; }
  core::GraphRange graphRange() const { return range_; }

 protected:
  void hideEvent(QHideEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void closeOnce();
  QWidget* messagePane(const QString& text, const char* objectName);

  core::Device device_;
  const core::Clock& clock_;
  core::Context ctx_;
  bool closed_ = false;
  QStackedLayout* stack_ = nullptr;
  QProgressBar* busy_ = nullptr;
  QVBoxLayout* outer_ = nullptr;
  core::ServicePtr service_;
  GraphChart* chart_ = nullptr;
  QLabel* stats_ = nullptr;
  QButtonGroup* ranges_ = nullptr;
  core::GraphRange range_ = core::GraphRange::Day;
  uint64_t graphGeneration_ = 0;
  core::Context graphCtx_;
};

}  // namespace velmo::components
