// The house's energy now and today: what the grid gives or takes, what the sun produces, what
// the battery does and what the home uses, today's totals, and bars of today by hour and of
// this month by day. It reads the server's energy settings once per backend (one request) and
// the figures from the device store, so every pushed change to a meter shows at once; only the
// bars ask the server again (the history chart's graph request).
#pragma once

#include <QObject>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/service.h"
#include "energy/energy_bars.h"
#include "energy/energy_overview.h"
#include "energy/energy_roles.h"
#include "ui/pages/page.h"
#include "util/context.h"
#include "util/instant.h"

class QButtonGroup;
class QLabel;
class QStackedLayout;
class QHBoxLayout;

namespace velmo::qt {
class DeviceStore;
}
namespace velmo::components {
class EnergyTile;
class GraphChart;
}  // namespace velmo::components

namespace velmo::ui {

class EnergyPage : public QObject, public BasePage {
  Q_OBJECT

 public:
  // The meters the bars can show.
  enum class Meter { Electricity, Solar, Gas, Water };

  EnergyPage(qt::DeviceStore* store, core::ServicePtr service, QWidget* parent = nullptr);

  void OnShow() override;
  void OnHide() override;
  void Refresh() override;

  // The server's energy settings as read (or not configured); the page chooses from them and
  // the store's devices. Called when the answer is in; public for tests and the bench.
  void TakeServerRoles(const core::EnergyRoles& server);
  const core::EnergyRoles& roles() const { return roles_; }
  const core::EnergyOverview& overview() const { return overview_; }
  components::EnergyTile* Tile(const char* name) const;
  components::GraphChart* Chart() const { return chart_; }
  QLabel* Note() const { return note_; }
  // Which bars are shown; choosing loads them.
  void ChooseBars(Meter meter, core::EnergyPeriod period);
  // What "now" and "today" are for the bars (tests set a clock of their own).
  void SetClock(const core::Clock& clock) { clock_ = &clock; }

 signals:
  // The figures were worked out again (after a change to a device that plays a part).
  void figuresChanged();

 private:
  void build();
  void askServer();
  void chooseRoles();
  void recompute();
  void showFigures();
  void storeRows(const std::vector<int>& rows);
  void storeFed(bool backendChanged);
  void updateMeterButtons();
  void loadBars(bool again = false);
  // A view of the chosen roles: valid until they are chosen again.
  std::string_view meterDevice(Meter m) const;

  qt::DeviceStore* store_;
  core::ServicePtr service_;
  bool shown_ = false;
  // The server's answer for the present backend; absent until it is in.
  std::optional<core::EnergyRoles> server_;
  bool asking_ = false;
  uint64_t askGeneration_ = 0;
  core::EnergyRoles roles_;
  core::EnergyOverview overview_;
  std::map<std::string, components::EnergyTile*, std::less<>> tiles_;
  QStackedLayout* stack_ = nullptr;
  QWidget* body_ = nullptr;
  QLabel* empty_ = nullptr;
  QLabel* note_ = nullptr;
  QLabel* homeHow_ = nullptr;
  QButtonGroup* meters_ = nullptr;
  QButtonGroup* periods_ = nullptr;
  components::GraphChart* chart_ = nullptr;
  Meter meter_ = Meter::Electricity;
  core::EnergyPeriod period_ = core::EnergyPeriod::TodayByHour;
  core::Context barsCtx_;
  uint64_t barsGeneration_ = 0;
  // What the bars last loaded show, and when: a show soon after does not ask again.
  std::string barsLoadedFor_;
  core::Instant barsLoadedAt_;
  const core::Clock* clock_ = &core::SystemClock();
};

std::shared_ptr<EnergyPage> NewEnergyPage(qt::DeviceStore* store, core::ServicePtr service,
                                          QWidget* parent = nullptr);

}  // namespace velmo::ui
