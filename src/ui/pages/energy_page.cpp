/*
 * Shows live power and the day's totals for grid, solar, battery, home, gas and water, plus a bar
 * chart of one meter for today by hour or the month by day. It first asks the server in the
 * background for its energy roles (askServer). It then combines them with the store's records to
 * choose the roles (chooseRoles), computes an overview (recompute) and writes it into the tiles
 * (showFigures). The device store drives later updates: changed rows recompute or reload the bars,
 * and a store reset or a feed reset chooses again or starts over. Background answers are dropped
 * once their generation counter has moved on or the page is gone.
 */
#include "ui/pages/energy_page.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

#include "components/energy_tile.h"
#include "components/graph_chart.h"
#include "energy/energy_guess.h"
#include "i18n/registry.h"
#include "look/importance.h"
#include "look/theme.h"
#include "qt/background.h"
#include "qt/device_store.h"
#include "qt/text.h"
#include "util/format.h"
#include "util/instant.h"

namespace velmo::ui {

using components::EnergyTile;
using qt::Tr;
using Tone = EnergyTile::Tone;

namespace {

// A roles request that runs out of time comes back as an error, which the callback takes as empty
// roles, the same as a server never set up.
constexpr auto kRolesTimeout = std::chrono::seconds(10);
constexpr auto kBarsTimeout = std::chrono::seconds(20);
// The server adds to its day's bars every 5 minutes: bars younger than that are as new as any.
constexpr auto kBarsFresh = std::chrono::minutes(5);

// The locale is rebuilt on each call, so a language change shows at the next number formatted:
// Italian for "it", British English for any other language.
QLocale Locale() {
  QLocale l = i18n::CurrentLanguage() == "it" ? QLocale(QLocale::Italian, QLocale::Italy)
                                              : QLocale(QLocale::English, QLocale::UnitedKingdom);
  // "3610 L", as the cards write amounts.
  l.setNumberOptions(QLocale::OmitGroupSeparator);
  return l;
}

// A number with at most `decimals` decimals, trailing zeros dropped, in the language's way.
QString Number(double v, int decimals) {
  // Zeros are trimmed only when the text holds the decimal point: Number(2.50, 2) gives "2.50"
  // then "2.5", and Number(3, 2) gives "3". Number(100, 0) keeps "100" because it has no point.
  QString s = Locale().toString(v, 'f', decimals);
  const QChar point = Locale().decimalPoint().at(0);
  if (s.contains(point)) {
    while (s.endsWith(QLatin1Char('0')))
      s.chop(1);
    if (s.endsWith(point)) s.chop(1);
  }
  return s;
}

// Watts under a kilowatt, kilowatts above.
QString Power(double watts) {
  // The test uses the unrounded value: 999.6 W rounds to "1000 W", while 1250 W gives "1.25 kW".
  // Negative flows are compared by size.
  if (std::abs(watts) < 1000) return Number(std::round(watts), 0) + QStringLiteral(" W");
  return Number(watts / 1000, 2) + QStringLiteral(" kW");
}

QString Amount(const core::Quantity& q) {
  // Litres are whole numbers; other units get two decimals under 10 and one from 10 up. For
  // example, 3.456 kWh gives "3.46 kWh" and 12.34 m³ gives "12.3 m³".
  const int decimals = q.unit == "L" ? 0 : (std::abs(q.value) < 10 ? 2 : 1);
  return Number(q.value, decimals) + QLatin1Char(' ') + qt::QStr(q.unit);
}

QString Dash() {
  return QStringLiteral("—");
}

// Why a part shows no figure: it has no device, its device is gone, or it reads nothing.
QString Missing(const std::string& deviceID, bool found) {
  // The checks run in order: a part with no device at all is reported before a device that is not
  // found.
  if (deviceID.empty()) return Tr("energy.no_device");
  if (!found) return Tr("energy.device_gone");
  return Tr("energy.no_reading");
}

}  // namespace

// Index 0 of the stack is the status label and index 1 the scroll area holding the figures.
// recompute switches between them by index, so the order of addWidget matters.
EnergyPage::EnergyPage(qt::DeviceStore* store, core::ServicePtr service, QWidget* parent)
    : BasePage(Tr("page.energy.title"), nullptr, {}, PageKind::Device),
      store_(store),
      service_(std::move(service)) {
  auto* host = new QWidget(parent);
  host->setObjectName(QStringLiteral("energyPage"));
  stack_ = new QStackedLayout(host);
  stack_->setContentsMargins(0, 0, 0, 0);
  empty_ = new QLabel(Tr("energy.loading"), host);
  empty_->setObjectName(QStringLiteral("energyStatus"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  empty_->setMargin(24);
  stack_->addWidget(empty_);
  body_ = new QWidget(host);
  build();
  auto* scroll = new QScrollArea(host);
  scroll->setObjectName(QStringLiteral("energyScroll"));
  scroll->setWidget(body_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  stack_->addWidget(scroll);
  SetContent(host);

  // Changed rows may touch role devices or the chart's meter. A store reset only makes the page
  // choose the roles again. A feed that resets is treated as another backend, so everything is
  // read again.
  connect(store_, &qt::DeviceStore::rowsChanged, this, &EnergyPage::storeRows);
  connect(store_, &qt::DeviceStore::reset, this, [this] { storeFed(false); });
  connect(store_, &qt::DeviceStore::fed, this, [this](const core::FeedChange& change) {
    if (change.reset) storeFed(true);
  });
}

// Each tile is kept in tiles_ under its name, which is how showFigures reaches it through Tile.
void EnergyPage::build() {
  const auto& theme = look::CurrentTheme();
  const int pad = theme.padding;
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(pad * 3, pad * 2, pad * 3, pad * 3);
  column->setSpacing(pad * 2);

  note_ = new QLabel(body_);
  note_->setObjectName(QStringLiteral("energyNote"));
  note_->setWordWrap(true);
  note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  note_->hide();
  column->addWidget(note_);

  auto heading = [&](const char* key) {
    auto* label = new QLabel(Tr(key), body_);
    QFont f = label->font();
    f.setPixelSize(theme.subHeadingTextSize);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    label->setAccessibleName(Tr(key));
    column->addWidget(label);
  };
  // Each tile gets stretch 1, so the tiles in a row share its width equally.
  auto tileRow = [&](std::initializer_list<std::pair<const char*, const char*>> tiles) {
    auto* row = new QHBoxLayout();
    row->setSpacing(pad * 2);
    for (const auto& [name, caption] : tiles) {
      auto* tile = new EnergyTile(Tr(caption), body_);
      tile->setObjectName(QStringLiteral("energyTile.") + QLatin1String(name));
      tiles_.emplace(name, tile);
      row->addWidget(tile, 1);
    }
    column->addLayout(row);
  };

  heading("energy.now");
  tileRow({{"grid", "energy.grid"},
           {"solar", "energy.solar"},
           {"battery", "energy.battery"},
           {"home", "energy.home"}});
  homeHow_ = new QLabel(body_);
  homeHow_->setObjectName(QStringLiteral("energyHomeHow"));
  homeHow_->setWordWrap(true);
  QPalette muted = homeHow_->palette();
  muted.setColor(QPalette::WindowText, look::ThemeColor(look::ColorName::Placeholder));
  homeHow_->setPalette(muted);
  column->addWidget(homeHow_);

  heading("energy.today");
  tileRow({{"imported", "energy.imported"},
           {"exported", "energy.exported"},
           {"produced", "energy.produced"}});
  tileRow({{"used", "energy.used"}, {"gas", "energy.gas"}, {"water", "energy.water"}});

  // The bars: which meter, and the day by hour or the month by day.
  auto* choices = new QHBoxLayout();
  choices->setSpacing(pad);
  meters_ = new QButtonGroup(body_);
  meters_->setExclusive(true);
  // Each button's id is its enum value as an int, so idClicked turns straight back into a Meter or
  // period with a cast.
  const std::pair<Meter, const char*> meters[] = {{Meter::Electricity, "energy.grid"},
                                                  {Meter::Solar, "energy.solar"},
                                                  {Meter::Gas, "energy.gas"},
                                                  {Meter::Water, "energy.water"}};
  for (const auto& [meter, key] : meters) {
    auto* b = new QPushButton(Tr(key), body_);
    b->setObjectName(QStringLiteral("energyMeter.") + QString::number(static_cast<int>(meter)));
    b->setCheckable(true);
    look::MarkChosenWhenChecked(b);
    meters_->addButton(b, static_cast<int>(meter));
    choices->addWidget(b);
  }
  choices->addStretch(1);
  periods_ = new QButtonGroup(body_);
  periods_->setExclusive(true);
  const std::pair<core::EnergyPeriod, const char*> periods[] = {
      {core::EnergyPeriod::TodayByHour, "energy.period.today"},
      {core::EnergyPeriod::MonthByDay, "energy.period.month"}};
  for (const auto& [period, key] : periods) {
    auto* b = new QPushButton(Tr(key), body_);
    b->setObjectName(QStringLiteral("energyPeriod.") + QString::number(static_cast<int>(period)));
    b->setCheckable(true);
    look::MarkChosenWhenChecked(b);
    periods_->addButton(b, static_cast<int>(period));
    choices->addWidget(b);
  }
  column->addLayout(choices);
  chart_ = new components::GraphChart(body_);
  chart_->setObjectName(QStringLiteral("energyChart"));
  chart_->setMinimumHeight(240);
  column->addWidget(chart_, 1);
  // Only the period starts checked here. The meter button is checked by updateMeterButtons once
  // the roles say which meters exist.
  periods_->button(static_cast<int>(period_))->setChecked(true);

  // Each click goes through ChooseBars, which keeps the other choice as it was.
  connect(meters_, &QButtonGroup::idClicked, this,
          [this](int id) { ChooseBars(static_cast<Meter>(id), period_); });
  connect(periods_, &QButtonGroup::idClicked, this,
          [this](int id) { ChooseBars(meter_, static_cast<core::EnergyPeriod>(id)); });
}

// Returns null for a name build did not register.
components::EnergyTile* EnergyPage::Tile(const char* name) const {
  auto it = tiles_.find(name);
  return it == tiles_.end() ? nullptr : it->second;
}

// The roles are asked for only while unknown. Until they arrive loadBars returns at once, and the
// first bars come from chooseRoles.
void EnergyPage::OnShow() {
  shown_ = true;
  if (!server_) askServer();
  // Bars shown again after a while (the page is built once and kept) are read again: hours
  // later "today" has more of them, and the next day they are another day's.
  loadBars(true);
}

void EnergyPage::OnHide() {
  shown_ = false;
  // Hiding cancels a bars read in flight, and loadBars does nothing while the page is hidden.
  barsCtx_.Cancel();
}

void EnergyPage::Refresh() {
  // The settings may have changed on the server; the bars surely have.
  server_.reset();
  barsLoadedFor_.clear();
  if (shown_) OnShow();
}

void EnergyPage::askServer() {
  // asking_ keeps a single roles request in flight at a time.
  if (asking_ || !service_) return;
  asking_ = true;
  // storeFed bumps askGeneration_ on a backend change, so an answer from the previous server fails
  // the check in the callback and is ignored.
  const uint64_t generation = ++askGeneration_;
  QPointer<EnergyPage> self(this);
  qt::RunThenCallback(
      [service = service_] {
        const auto ctx = core::Context::WithTimeout(core::Context::Background(), kRolesTimeout);
        return service->GetEnergyRoles(ctx);
      },
      this,
      [self, generation](core::Result<core::EnergyRoles> answer) {
        // self is null when the page has been destroyed before the answer came.
        if (!self || generation != self->askGeneration_) return;
        self->asking_ = false;
        // A server that cannot say leaves the choice to Velmo, as one never set up does.
        self->TakeServerRoles(answer ? *answer : core::EnergyRoles{});
      });
}

void EnergyPage::TakeServerRoles(const core::EnergyRoles& server) {
  server_ = server;
  chooseRoles();
}

void EnergyPage::chooseRoles() {
  if (!server_) return;
  roles_ = core::ChooseEnergyRoles(*server_, store_->records());
  // The note says the roles were chosen by the app. It shows only when the server set none up and
  // some roles were still found.
  if (roles_.configured) {
    note_->hide();
  } else {
    note_->setText(Tr("energy.chosen_by_velmo"));
    note_->setVisible(!roles_.Empty());
  }
  updateMeterButtons();
  recompute();
  loadBars();
}

// There are three states. With the roles not yet asked, the page shows "loading". With no roles,
// it shows "none" once the store is Ready and "loading" before that. Otherwise it computes the
// overview, shows it and emits figuresChanged.
void EnergyPage::recompute() {
  if (!server_) {
    empty_->setText(Tr("energy.loading"));
    stack_->setCurrentWidget(empty_);
    return;
  }
  if (roles_.Empty()) {
    empty_->setText(store_->state() == qt::DeviceStore::State::Ready ? Tr("energy.none")
                                                                     : Tr("energy.loading"));
    stack_->setCurrentIndex(0);
    return;
  }
  overview_ = core::ComputeEnergyOverview(
      roles_, [store = store_](std::string_view id) { return store->find(id); });
  showFigures();
  stack_->setCurrentIndex(1);
  emit figuresChanged();
}

void EnergyPage::showFigures() {
  const core::EnergyOverview& o = overview_;
  // Now.
  {
    const auto& g = o.grid;
    // The tile defaults to a dash with the reason a figure is missing. A power reading replaces
    // both, and the flow picks the text and the tone.
    QString amount = Dash(), detail = Missing(g.deviceID, g.found);
    Tone tone = Tone::Plain;
    if (g.powerW) {
      amount = Power(*g.powerW);
      switch (g.flow) {
        case core::GridFlow::Import:
          detail = Tr("energy.importing");
          tone = Tone::Draw;
          break;
        case core::GridFlow::Export:
          detail = Tr("energy.exporting");
          tone = Tone::Gain;
          break;
        case core::GridFlow::Idle:
          detail = Tr("energy.grid_idle");
          break;
      }
    }
    Tile("grid")->SetFigure(amount, detail, tone);
  }
  {
    const auto& s = o.solar;
    if (s.powerW) {
      // The Gain tone starts at 1 W, so a panel reading 0.4 W is shown plain.
      Tile("solar")->SetFigure(Power(*s.powerW), Tr("energy.producing"),
                               *s.powerW >= 1 ? Tone::Gain : Tone::Plain);
    } else {
      // An uncertain solar role is reported before any reason from Missing.
      Tile("solar")->SetFigure(Dash(), roles_.solarUncertain ? Tr("energy.solar_uncertain")
                                                             : Missing(s.deviceID, s.found));
    }
  }
  {
    const auto& b = o.battery;
    QString amount = Dash(), detail;
    Tone tone = Tone::Plain;
    if (b.powerW) {
      amount = Power(*b.powerW);
      switch (b.flow) {
        case core::BatteryFlow::Charging:
          detail = Tr("energy.charging");
          tone = Tone::Gain;
          break;
        case core::BatteryFlow::Discharging:
          detail = Tr("energy.discharging");
          tone = Tone::Draw;
          break;
        case core::BatteryFlow::Idle:
          detail = Tr("energy.battery_idle");
          break;
      }
    } else {
      detail = Missing(b.deviceID, b.found);
    }
    // Without a power reading the charge becomes the amount. With one, it joins the detail, as in
    // "charging · 80 %".
    if (b.chargePercent) {
      const QString charge = Number(*b.chargePercent, 0) + QStringLiteral(" %");
      if (!b.powerW)
        amount = charge;
      else
        detail += QStringLiteral(" · ") + charge;
    }
    Tile("battery")->SetFigure(amount, detail, tone);
  }
  if (o.home.powerW) {
    Tile("home")->SetFigure(Power(*o.home.powerW), Tr("energy.home_now"));
    homeHow_->setText(Tr("energy.home_how"));
  } else {
    Tile("home")->SetFigure(Dash(), Tr("energy.home_unknown"));
    homeHow_->setText(Tr("energy.home_left_out"));
  }
  // Today.
  auto today = [&](const char* tile, const std::optional<core::Quantity>& q,
                   const std::string& deviceID, bool found, Tone tone) {
    if (q)
      Tile(tile)->SetFigure(Amount(*q), QString(), q->value > 0 ? tone : Tone::Plain);
    else
      Tile(tile)->SetFigure(Dash(), Missing(deviceID, found));
  };
  today("imported", o.grid.importedToday, o.grid.deviceID, o.grid.found, Tone::Plain);
  today("exported", o.grid.exportedToday, o.grid.deviceID, o.grid.found, Tone::Gain);
  today("produced", o.solar.producedToday, o.solar.deviceID, o.solar.found, Tone::Gain);
  today("gas", o.gas.today, o.gas.deviceID, o.gas.found, Tone::Plain);
  today("water", o.water.today, o.water.deviceID, o.water.found, Tone::Plain);
  if (o.home.usedToday) {
    Tile("used")->SetFigure(Amount(*o.home.usedToday), QString());
  } else {
    // With a battery the day's own use is not known: what it stored came from the day's energy.
    Tile("used")->SetFigure(Dash(), roles_.batteryPower.empty() || !o.home.powerW
                                        ? Tr("energy.home_unknown")
                                        : Tr("energy.home_battery_day"));
  }
}

void EnergyPage::storeRows(const std::vector<int>& rows) {
  // Rows are ignored until the server has answered and some roles exist.
  if (!server_ || roles_.Empty()) return;
  const std::string_view barsMeter = meterDevice(meter_);
  bool plays = false, barsMoved = false;
  for (int row : rows) {
    const std::string& id = store_->at(row).ID;
    // One changed row named by any role is enough for one full recompute.
    plays = plays || roles_.Names(id);
    barsMoved = barsMoved || id == barsMeter;
  }
  if (plays) recompute();
  // A page left open (a dashboard on the wall) follows its meter's bars too, as often as the
  // server adds to them, and into the next day.
  if (barsMoved) loadBars(true);
}

void EnergyPage::storeFed(bool backendChanged) {
  if (backendChanged) {
    // Another server: its own settings, its own bars.
    server_.reset();
    // Bumping the generation and clearing asking_ drops a pending answer from the old server and
    // lets askServer start a new request.
    ++askGeneration_;
    asking_ = false;
    barsLoadedFor_.clear();
    roles_ = {};
    if (shown_) askServer();
    // With server_ reset, this shows "loading" until the new roles arrive.
    recompute();
    return;
  }
  // Devices came or went: the choice by kind may change, and the figures' devices with it.
  if (server_) chooseRoles();
}

// Returns an empty view for a meter that has no role device.
std::string_view EnergyPage::meterDevice(Meter m) const {
  switch (m) {
    case Meter::Electricity:
      return roles_.grid;
    case Meter::Solar:
      return roles_.solar;
    case Meter::Gas:
      return roles_.gas;
    case Meter::Water:
      return roles_.water;
  }
  return {};
}

// Hides the meters that have no device. If the current meter is hidden, it moves to the first one
// that has a device, in the order Electricity, Solar, Gas, Water. If none has a device, meter_
// stays as it was.
void EnergyPage::updateMeterButtons() {
  bool current = false;
  for (QAbstractButton* b : meters_->buttons()) {
    const auto m = static_cast<Meter>(meters_->id(b));
    const bool has = !meterDevice(m).empty();
    b->setVisible(has);
    current = current || (has && m == meter_);
  }
  if (!current) {
    // The first meter there is.
    for (Meter m : {Meter::Electricity, Meter::Solar, Meter::Gas, Meter::Water}) {
      if (!meterDevice(m).empty()) {
        meter_ = m;
        break;
      }
    }
  }
  if (auto* b = meters_->button(static_cast<int>(meter_))) b->setChecked(true);
}

// Checks both buttons, because calls from code as well as clicks must leave the bar matching
// meter_ and period_.
void EnergyPage::ChooseBars(Meter meter, core::EnergyPeriod period) {
  meter_ = meter;
  period_ = period;
  if (auto* b = meters_->button(static_cast<int>(meter))) b->setChecked(true);
  if (auto* b = periods_->button(static_cast<int>(period))) b->setChecked(true);
  loadBars();
}

// Loads only while shown and once the roles are known. The key joins the device ID and the
// period's number, so a different meter or period always reads anew.
void EnergyPage::loadBars(bool again) {
  if (!shown_ || !server_ || !service_) return;
  const std::string id(meterDevice(meter_));
  const core::Device* device = id.empty() ? nullptr : store_->find(id);
  // With no device, the key is cleared so that a device appearing later is read at the next call.
  if (device == nullptr) {
    chart_->setMessage(Tr("graph.empty"));
    barsLoadedFor_.clear();
    return;
  }
  const std::string key = id + '/' + std::to_string(static_cast<int>(period_));
  const core::Instant now = clock_->Now().In(core::TimeZoneKind::Local);
  const bool same = key == barsLoadedFor_;
  // A repeat of the same key is skipped, unless `again` is set. With `again`, the read is skipped
  // only when the last one is under five minutes old and on the same local day. For example, bars
  // read at 23:58 are read again at 00:01.
  if (same && (!again || (now.Since(barsLoadedAt_) < kBarsFresh &&
                          core::SameDay(now.Civil(), barsLoadedAt_.Civil())))) {
    return;
  }
  barsLoadedFor_ = key;
  barsLoadedAt_ = now;
  std::string unit = "kWh";
  if (meter_ == Meter::Gas) unit = "m³";
  if (meter_ == Meter::Water) unit = roles_.waterInLitres ? "L" : "m³";
  // The previous read is cancelled, and the generation bump makes any answer it still delivers be
  // ignored.
  barsCtx_.Cancel();
  barsCtx_ = core::Context::WithTimeout(core::Context::Background(), kBarsTimeout);
  const uint64_t generation = ++barsGeneration_;
  // The same bars read again stay on screen until the new ones are in.
  if (!same) chart_->setMessage(Tr("graph.loading"));
  QPointer<EnergyPage> self(this);
  qt::RunThenCallback(
      [service = service_, ctx = barsCtx_, device = *device, period = period_, unit, now] {
        auto graph = service->GetDeviceGraph(ctx, device, core::GraphRangeFor(period));
        if (!graph) return core::Result<core::Graph>(std::unexpected(graph.error()));
        return core::Result<core::Graph>(core::EnergyBars(*graph, period, now, unit));
      },
      this,
      [self, generation](core::Result<core::Graph> bars) {
        if (!self || generation != self->barsGeneration_) return;
        if (!bars) {
          // After an error the key is cleared, so the next loadBars tries again instead of
          // counting the read as done.
          self->barsLoadedFor_.clear();
          self->chart_->setMessage(
              qt::QStr(core::Format(i18n::T("graph.error"), bars.error().message)));
          return;
        }
        // An empty answer keeps its key, so it is read again only when stale or when asked for
        // with no `again`.
        if (bars->Empty()) {
          self->chart_->setMessage(Tr("graph.empty"));
          return;
        }
        self->chart_->setGraph(std::move(*bars));
      });
}

std::shared_ptr<EnergyPage> NewEnergyPage(qt::DeviceStore* store, core::ServicePtr service,
                                          QWidget* parent) {
  return std::make_shared<EnergyPage>(store, std::move(service), parent);
}

}  // namespace velmo::ui
