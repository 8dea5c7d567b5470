#include "ui/pages/device_page_base.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QShortcut>
#include <QStackedLayout>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <vector>

#include "components/alarm_dialog.h"
#include "components/device_card.h"
#include "components/device_card_delegate.h"
#include "components/device_list_model.h"
#include "components/history_dialog.h"
#include "i18n/error_text.h"
#include "i18n/registry.h"
#include "look/theme.h"
#include "models/device_fingerprint.h"
#include "qt/background.h"
#include "qt/memory.h"
#include "qt/text.h"
#include "ui/pages/device_controls.h"
#include "util/log.h"

namespace velmo::ui {

using core::Device;
using qt::Tr;

namespace {

std::optional<Device> findAlarmPanel(const std::vector<Device>& devices) {
  for (const Device& d : devices) {
    if (d.Type == core::types::kAlarmPanel) return d;
  }
  return std::nullopt;
}

// Runs `fn` on the object's thread: at once when already there, else posted.
template <class F>
void OnUiThread(QObject* obj, F fn) {
  if (QThread::currentThread() == obj->thread()) {
    fn();
  } else {
    QMetaObject::invokeMethod(obj, std::move(fn), Qt::QueuedConnection);
  }
}

}  // namespace

DeviceCategoryPage::DeviceCategoryPage(QString title, core::ServicePtr service, Filter filterFn,
                                       Fetch fetchFn, QString emptyMsg, QWidget* parent,
                                       Filter admits)
    : BasePage(std::move(title), nullptr, {}, PageKind::Device),
      service_(service),
      source_(std::make_shared<const Source>(
          Source{service, std::move(filterFn), std::move(fetchFn), std::move(admits)})),
      emptyMsg_(std::move(emptyMsg)) {
  page_ = new QWidget(parent);
  page_->setObjectName(QStringLiteral("devicePageHost"));
  auto* column = new QVBoxLayout(page_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The bar keeps one height whatever it shows, so the grid never moves while typing.
  bar_ = new QWidget(page_);
  bar_->setObjectName(QStringLiteral("deviceBar"));
  auto* row = new QHBoxLayout(bar_);
  const int pad = look::CurrentTheme().padding;
  row->setContentsMargins(pad, pad / 2, pad, pad / 2);
  row->setSpacing(pad);
  searchField_ = new QLineEdit(bar_);
  searchField_->setObjectName(QStringLiteral("deviceSearch"));
  searchField_->setPlaceholderText(Tr("search.placeholder"));
  searchField_->setAccessibleName(Tr("search.name"));
  searchField_->setClearButtonEnabled(true);
  searchField_->installEventFilter(this);
  searchField_->hide();
  searchCount_ = new QLabel(bar_);
  searchCount_->setObjectName(QStringLiteral("deviceSearchCount"));
  searchCount_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  searchCount_->setMinimumWidth(
      searchCount_->fontMetrics().horizontalAdvance(QStringLiteral("00000 / 00000")));
  searchCount_->hide();
  row->addStretch(1);
  row->addWidget(searchField_, 4);
  row->addWidget(searchCount_);
  bar_->setFixedHeight(searchField_->sizeHint().height() + pad);
  bar_->hide();
  column->addWidget(bar_);

  // A plain widget with a stacked layout, not a QStackedWidget: a screen reader would say
  // "layered pane" on the way into the grid.
  auto* stack = new QWidget(page_);
  stack->setObjectName(QStringLiteral("devicePage"));
  wrapper_ = new QStackedLayout(stack);
  wrapper_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(stack, 1);

  statusLabel_ = new QLabel(Tr("device.loading"), stack);
  statusLabel_->setObjectName(QStringLiteral("deviceStatus"));
  statusLabel_->setAlignment(Qt::AlignCenter);
  statusLabel_->setWordWrap(true);
  statusLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  statusLabel_->setMargin(24);
  wrapper_->addWidget(statusLabel_);

  grid_ = new components::CardGrid(stack);
  grid_->setObjectName(QStringLiteral("deviceGrid"));
  grid_->setAccessibleName(Title());
  model_ = new components::DeviceListModel(grid_);
  components::SetupCardView(grid_, model_);
  grid_->setFocusPolicy(Qt::StrongFocus);
  grid_->installEventFilter(this);
  controls_ = new DeviceControls(grid_, model_, &pendingIDs_, service_,
                                 [this]() -> QWidget* { return window_; });
  wrapper_->addWidget(grid_);
  wrapper_->setCurrentWidget(statusLabel_);
  SetContent(page_);

  connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
    model_->SetSearchText(text);
    updateSearchCount();
  });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { updateSearchCount(); });
  auto* find = new QShortcut(QKeySequence::Find, page_);
  find->setContext(Qt::WidgetWithChildrenShortcut);
  connect(find, &QShortcut::activated, this, [this] { OpenSearch(searchField_->text()); });
  QWidget::setTabOrder(searchField_, grid_);

  ticker_ = new QTimer(this);
  connect(ticker_, &QTimer::timeout, this, [this] { onTick(); });
  bindActions();
}

DeviceCategoryPage::~DeviceCategoryPage() = default;

void DeviceCategoryPage::bindActions() {
  QPointer<DeviceCategoryPage> self(this);
  auto onTap = [self](const Device& d) {
    if (self) self->onDeviceTapped(d);
  };
  auto onHistory = [self](const Device& d) {
    if (self && self->window_) components::ShowHistoryDialog(self->window_, self->service_, d);
  };
  components::DeviceListModel::Action onFavorite;
  if (showFavorite_) {
    onFavorite = [self](const Device& d) {
      if (self) self->onFavoriteTapped(d);
    };
  }
  model_->SetActions(onTap, onHistory, onFavorite);
}

void DeviceCategoryPage::EnableFavoriteToggle() {
  showFavorite_ = true;
  bindActions();
}

void DeviceCategoryPage::EnableRoomChoice(std::string roomID,
                                          std::function<void(const std::string&)> onChosen) {
  if (roomChoice_) return;
  chosenRoom_ = std::move(roomID);
  onRoomChosen_ = std::move(onChosen);
  roomChoice_ = addChoice("rooms.label", QStringLiteral("deviceRoom"));
  roomChoice_->addItem(Tr("rooms.all"), QString());
  connect(roomChoice_, &QComboBox::activated, this, [this](int index) { onRoomChosen(index); });
  updateBar();
}

void DeviceCategoryPage::EnableOrderChoice(const std::string& order,
                                           std::function<void(const std::string&)> onChosen) {
  if (orderChoice_) return;
  using Order = components::DeviceListModel::Order;
  orderChoice_ = addChoice("sort.label", QStringLiteral("deviceOrder"));
  updateBar();
  const std::pair<const char*, Order> orders[] = {
      {"", Order::Server}, {"name", Order::Name}, {"last_change", Order::LastChange}};
  for (const auto& [id, o] : orders) {
    const std::string key = *id ? std::string("sort.") + id : std::string("sort.server");
    orderChoice_->addItem(Tr(key), QString::fromLatin1(id));
    if (order == id) {
      orderChoice_->setCurrentIndex(orderChoice_->count() - 1);
      model_->SetOrder(o);
    }
  }
  connect(orderChoice_, &QComboBox::activated, this,
          [this, onChosen = std::move(onChosen)](int index) {
            model_->SetOrder(static_cast<Order>(index));
            if (onChosen) onChosen(orderChoice_->itemData(index).toString().toStdString());
          });
}

QComboBox* DeviceCategoryPage::addChoice(const char* labelKey, const QString& name) {
  auto* row = static_cast<QHBoxLayout*>(bar_->layout());
  const int at = row->indexOf(searchField_) - 1;  // before the stretch
  auto* label = new QLabel(Tr(labelKey), bar_);
  label->setObjectName(name + QStringLiteral("Label"));
  auto* choice = new QComboBox(bar_);
  choice->setObjectName(name);
  choice->setAccessibleName(Tr(labelKey));
  choice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  label->setBuddy(choice);
  row->insertWidget(at, label);
  row->insertWidget(at + 1, choice);
  bar_->setFixedHeight(
      std::max(bar_->minimumHeight(), choice->sizeHint().height() + look::CurrentTheme().padding));
  // Tab goes through the choices in the order they stand, then the search field, then the grid.
  QWidget* before = nullptr;
  for (int i = 0; i < row->count(); ++i) {
    auto* other = qobject_cast<QComboBox*>(row->itemAt(i)->widget());
    if (other && other != choice) before = other;
  }
  if (before) QWidget::setTabOrder(before, choice);
  QWidget::setTabOrder(choice, searchField_);
  // Moving the field left the grid behind: it comes after the field again.
  QWidget::setTabOrder(searchField_, grid_);
  return choice;
}

void DeviceCategoryPage::applyRooms(const std::vector<core::Room>& rooms) {
  std::map<std::string, std::string, std::less<>> names;
  for (const core::Room& r : rooms)
    names.emplace(r.ID, r.Name);
  model_->SetRoomNames(std::move(names));
  roomsKnown_ = true;
  if (!roomChoice_) return;
  const QSignalBlocker quiet(roomChoice_);
  roomChoice_->clear();
  roomChoice_->addItem(Tr("rooms.all"), QString());
  int current = 0;
  for (const core::Room& r : rooms) {
    if (r.ID == chosenRoom_) current = roomChoice_->count();
    roomChoice_->addItem(QString::fromStdString(r.Name), QString::fromStdString(r.ID));
  }
  roomChoice_->setCurrentIndex(current);
  // A remembered room the server no longer has shows every room; the choice stays remembered
  // until the user makes another.
  model_->SetRoomFilter(current > 0 ? chosenRoom_ : std::string());
}

void DeviceCategoryPage::onRoomChosen(int index) {
  chosenRoom_ = roomChoice_->itemData(index).toString().toStdString();
  model_->SetRoomFilter(chosenRoom_);
  updateSearchCount();
  if (onRoomChosen_) onRoomChosen_(chosenRoom_);
}

void DeviceCategoryPage::OpenSearch(const QString& text) {
  searchField_->show();
  searchCount_->show();
  updateBar();
  searchField_->setText(text);
  searchField_->setFocus(Qt::ShortcutFocusReason);
  searchField_->end(false);
  updateSearchCount();
}

void DeviceCategoryPage::CloseSearch() {
  searchField_->clear();
  searchField_->hide();
  searchCount_->hide();
  updateBar();
  grid_->setFocus(Qt::OtherFocusReason);
}

void DeviceCategoryPage::updateBar() {
  bar_->setVisible(roomChoice_ || orderChoice_ || searchField_->isVisibleTo(bar_));
}

void DeviceCategoryPage::updateSearchCount() {
  searchCount_->setText(QString::fromStdString(
      core::Format(i18n::T("search.count"), model_->rowCount(), model_->size())));
}

bool DeviceCategoryPage::ShowsGrid() const {
  return wrapper_->currentWidget() == grid_;
}
bool DeviceCategoryPage::TickerRunning() const {
  return ticker_->isActive();
}
bool DeviceCategoryPage::alarmActive() const {
  return model_->alarmActive();
}

void DeviceCategoryPage::OnShow() {
  shown_ = true;
  loadDevicesAsync();
  StartPeriodicRefresh();
}

void DeviceCategoryPage::OnHide() {
  shown_ = false;
  StopPeriodicRefresh();
}

void DeviceCategoryPage::Refresh() {
  if (model_->size() > 0) {
    refreshDataOnly();
  } else {
    loadDevicesAsync();
  }
}

void DeviceCategoryPage::ApplyChanges(const std::vector<Device>& changed) {
  if (changed.empty() || !ShowsGrid() || model_->Stale()) {
    Refresh();
    return;
  }
  const Source& source = *source_;
  const Filter& admits = source.fetchFn ? source.admits : source.filterFn;
  for (const Device& d : changed) {
    if (d.Type == core::types::kAlarmPanel) applyAlarmContext(d);
    const int row = model_->IndexByID(d.ID);
    // Where a new card goes, and whether one goes, is the whole list's to say.
    if ((row >= 0) != (!admits || admits(d))) {
      Refresh();
      return;
    }
    // A card with a command in flight keeps its state until the command's read-back.
    if (row >= 0 && !pendingIDs_.contains(d.ID)) model_->ReplaceAt(row, d);
  }
}

void DeviceCategoryPage::ReloadFull() {
  OnUiThread(this, [this] {
    stopTicker();
    model_->Clear();
    pendingIDs_.clear();
    roomsKnown_ = false;  // another backend, other rooms
    // Only the page on screen asks the server; a hidden one would poll for nobody.
    if (!shown_) return;
    loadDevicesAsync();
    startTicker();
  });
}

void DeviceCategoryPage::ApplyCardSize() {
  components::ApplyCardSize(grid_);
}

void DeviceCategoryPage::StartPeriodicRefresh() {
  OnUiThread(this, [this] { startTicker(); });
}

void DeviceCategoryPage::StopPeriodicRefresh() {
  OnUiThread(this, [this] { stopTicker(); });
}

void DeviceCategoryPage::startTicker() {
  stopTicker();
  const auto interval =
      std::chrono::duration_cast<std::chrono::milliseconds>(service_->RefreshInterval());
  if (interval.count() <= 0) return;
  // The first tick comes one period after the start; the immediate load is loadDevicesAsync's.
  ticker_->start(interval);
}

void DeviceCategoryPage::onTick() {
  const auto interval =
      std::chrono::duration_cast<std::chrono::milliseconds>(service_->RefreshInterval());
  // While the server pushes its changes, the feed hands each one to the page as it comes: a read
  // here would copy and compare the whole list for nothing, so the timer only looks in now and
  // then (the application restarts it when the pushes stop). A page on its error or with faded
  // cards still reads, so it recovers however it got there.
  if (ShowsGrid() && !model_->Stale() && service_->Status().live) {
    ticker_->setInterval(std::max(interval, kLiveTick));
    return;
  }
  if (ticker_->intervalAsDuration() != interval) ticker_->setInterval(interval);
  refreshDataOnly();
}

void DeviceCategoryPage::stopTicker() {
  ticker_->stop();
}

DeviceCategoryPage::FetchResult DeviceCategoryPage::Source::fetch(const core::Context& ctx,
                                                                  bool withRooms,
                                                                  bool withKeys) const {
  const auto keysOf = [&](const std::vector<Device>& devices) {
    return withKeys ? components::SearchKeys(devices) : std::vector<QString>();
  };
  // Without the server's room list, the rooms the devices name stand in.
  auto rooms = [&](const std::vector<Device>& devices) -> std::optional<std::vector<core::Room>> {
    if (!withRooms) return std::nullopt;
    auto known = service->GetRooms(ctx);
    return known ? std::move(*known) : core::RoomsOfDevices(devices);
  };
  if (fetchFn) {
    auto r = fetchFn(ctx);
    if (!r) return {std::unexpected(std::move(r.error())), std::nullopt, {}, {}, std::nullopt};
    auto alarm = findAlarmPanel(*r);
    auto prints = core::DeviceFingerprints(*r);
    auto keys = keysOf(*r);
    auto roomList = rooms(*r);
    return {std::move(r), std::move(alarm), std::move(prints), std::move(keys),
            std::move(roomList)};
  }
  auto all = service->GetDevices(ctx);
  if (!all) return {std::unexpected(std::move(all.error())), std::nullopt, {}, {}, std::nullopt};
  // The alarm panel is looked for before filtering, so every page knows it.
  auto alarm = findAlarmPanel(*all);
  auto roomList = rooms(*all);
  if (filterFn) std::erase_if(*all, [this](const Device& d) { return !filterFn(d); });
  auto prints = core::DeviceFingerprints(*all);
  auto keys = keysOf(*all);
  return {std::move(all), std::move(alarm), std::move(prints), std::move(keys),
          std::move(roomList)};
}

void DeviceCategoryPage::showStatus(const QString& text) {
  statusLabel_->setText(text);
  wrapper_->setCurrentWidget(statusLabel_);
}

void DeviceCategoryPage::showGrid() {
  wrapper_->setCurrentWidget(grid_);
  // Focus coming over from the status line lands on a card, which a screen reader can name.
  if (grid_->hasFocus() && !grid_->currentIndex().isValid() && model_->rowCount() > 0) {
    grid_->setCurrentIndex(model_->index(0));
  }
}

void DeviceCategoryPage::TakeFocus() {
  // A hidden grid takes the focus only once shown, and loses that claim if the focused widget
  // goes first (a page chosen in the footer drops that button): the status line holds it.
  QWidget* target = ShowsGrid() ? static_cast<QWidget*>(grid_) : statusLabel_;
  target->setFocus(Qt::OtherFocusReason);
}

void DeviceCategoryPage::applyAlarmContext(const std::optional<Device>& alarm) {
  if (!alarm) {
    model_->SetAlarmContext(false, core::Instant());
  } else {
    model_->SetAlarmContext(core::AlarmPanelActive(*alarm), alarm->LastUpdate);
  }
}

void DeviceCategoryPage::loadDevicesAsync() {
  OnUiThread(this, [this] {
    showStatus(Tr("device.loading"));
    auto source = source_;
    const bool withRooms = roomChoice_ != nullptr || !roomsKnown_;
    qt::RunThenCallback(
        [source, withRooms] { return source->fetch(core::Context::Background(), withRooms, true); },
        this,
        [this](FetchResult r) {
          if (!r.devices) {
            // The application reports the outage once; the page only says why
            // it has nothing to show.
            showStatus(QString::fromStdString(
                core::Format(i18n::T("device.error"), i18n::UserErrorText(r.devices.error()))));
            return;
          }
          // A refresh that landed first already shows a list: this answer is
          // taken as a refresh too, so a command in flight keeps its card.
          if (ShowsGrid()) {
            if (r.rooms) applyRooms(*r.rooms);
            applyRefresh(std::move(r));
            return;
          }
          showAll(std::move(r));
        });
  });
}

void DeviceCategoryPage::showAll(FetchResult r) {
  applyAlarmContext(r.alarm);
  if (r.rooms) applyRooms(*r.rooms);
  model_->SetStale(false);
  if (r.devices->empty()) {
    model_->Clear();
    showStatus(emptyMsg_.isEmpty() ? Tr("device.none.found") : emptyMsg_);
    return;
  }
  // Cards of commands in flight keep the state they show until their read-back.
  std::vector<Device> inFlight;
  for (const std::string& id : pendingIDs_) {
    if (const int row = model_->IndexByID(id); row >= 0) inFlight.push_back(model_->DeviceAt(row));
  }
  model_->SetDevices(std::move(*r.devices), std::move(r.prints), std::move(r.keys));
  for (const Device& d : inFlight)
    model_->ReplaceByID(d);
  showGrid();
  ApplyCardSize();
  revealPending();
  qt::ReleaseFreeMemory();
}

void DeviceCategoryPage::RevealDevice(const std::string& id) {
  revealID_ = id;
  // Shown at once from what the grid holds; the load that showing the page starts selects it
  // again in the fresh list.
  select(id);
}

void DeviceCategoryPage::revealPending() {
  if (!revealID_.empty() && select(revealID_)) revealID_.clear();
}

bool DeviceCategoryPage::select(const std::string& id) {
  if (!ShowsGrid()) return false;
  const int row = model_->IndexByID(id);
  if (row < 0) return false;
  const QModelIndex index = model_->index(row);
  grid_->setCurrentIndex(index);
  grid_->scrollTo(index, QAbstractItemView::PositionAtCenter);
  return true;
}

void DeviceCategoryPage::refreshDataOnly() {
  // One refresh in flight per page: asked again meanwhile, it runs once more when it lands, so
  // the last change is never left out.
  if (shared_->refreshInFlight.exchange(true)) {
    shared_->refreshAgain.store(true);
    return;
  }
  QPointer<QObject> guard(this);
  auto shared = shared_;
  auto source = source_;
  qt::RunInBackground([this, guard, shared, source] {
    FetchResult r = source->fetch(core::Context::Background());
    qt::PostToUi(guard, [this, shared, r = std::move(r)]() mutable {
      shared->refreshInFlight.store(false);
      applyRefresh(std::move(r));
      if (shared->refreshAgain.exchange(false)) refreshDataOnly();
    });
  });
}

void DeviceCategoryPage::applyRefresh(FetchResult r) {
  if (!r.devices) {
    // The cards stay, faded: the last known state, not the current one.
    model_->SetStale(true);
    return;
  }
  // After an error, an empty page or a device added or removed on the server, the answer is
  // shown whole; otherwise only the records that changed are replaced.
  if (!ShowsGrid() || !model_->HoldsSameIDs(*r.devices)) {
    showAll(std::move(r));
    return;
  }
  model_->SetStale(false);
  applyAlarmContext(r.alarm);
  model_->ApplyRefresh(*r.devices, pendingIDs_, &r.prints);
  qt::DisposeInBackground(std::move(r));
  qt::ReleaseFreeMemory();
}

void DeviceCategoryPage::onDeviceTapped(const Device& t) {
  const std::string id = t.ID;
  QPointer<QObject> guard(this);
  if (t.Type == core::types::kAlarmPanel) {
    if (!window_) return;
    const int row = model_->IndexByID(id);
    const Device shown = row >= 0 ? model_->DeviceAt(row) : t;
    pendingIDs_.insert(id);
    components::ShowAlarmDialog(
        window_, service_, shown,
        [this, guard](const Device& readBack) {
          qt::PostToUi(guard, [this, readBack] {
            model_->ReplaceByID(readBack);
            applyAlarmContext(readBack);
          });
        },
        [this, guard, id] {
          qt::PostToUi(guard, [this, id] {
            pendingIDs_.erase(id);
            model_->RepaintAll();
          });
        });
    return;
  }

  controls_->Tap(t);
}

void DeviceCategoryPage::onFavoriteTapped(const Device& t) {
  const int row = model_->IndexByID(t.ID);
  if (row < 0) return;
  Device d = model_->DeviceAt(row);
  const bool v = !d.Favorite;
  d.Favorite = v;
  model_->ReplaceAt(row, d);
  QPointer<QObject> guard(this);
  auto service = service_;
  const std::string id = t.ID;
  qt::RunInBackground([this, guard, service, id, v] {
    if (service->SetFavorite(core::Context(), id, v)) return;
    qt::PostToUi(guard, [this, id, v] {
      const int r = model_->IndexByID(id);
      if (r < 0) return;
      Device back = model_->DeviceAt(r);
      back.Favorite = !v;
      model_->ReplaceAt(r, back);
    });
  });
}

bool DeviceCategoryPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == searchField_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      CloseSearch();
      return true;
    }
    // Down, Enter and Return lead on to the matching cards.
    if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      grid_->setFocus(Qt::TabFocusReason);
      if (!grid_->currentIndex().isValid() && model_->rowCount() > 0) {
        grid_->setCurrentIndex(model_->index(0));
      }
      return true;
    }
  }
  // Space and Enter operate the focused card like a tap on its body.
  if (watched == grid_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape && searchField_->isVisibleTo(bar_)) {
      CloseSearch();
      return true;
    }
    if (key->matches(QKeySequence::Find)) {
      OpenSearch(searchField_->text());
      return true;
    }
    // `+`/`-`, the Menu key and Shift+Enter belong to the device controls.
    if (controls_->HandleKey(key->key(), key->modifiers())) return true;
    if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return ||
        key->key() == Qt::Key_Enter) {
      const QModelIndex current = grid_->currentIndex();
      if (current.isValid()) {
        const Device d = model_->DeviceFor(current);
        if (d.Controllable) onDeviceTapped(d);
      }
      return true;
    }
    // Any other printable character starts a search with it.
    const QString text = key->text();
    constexpr auto kCommand = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (!text.isEmpty() && text.at(0).isPrint() && !(key->modifiers() & kCommand)) {
      OpenSearch(searchField_->isVisibleTo(bar_) ? searchField_->text() + text : text);
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

namespace {

std::shared_ptr<DeviceCategoryPage> newDeviceFilterPage(const char* titleKey,
                                                        core::ServicePtr service,
                                                        DeviceCategoryPage::Filter filter,
                                                        QWidget* parent) {
  return std::make_shared<DeviceCategoryPage>(Tr(titleKey), std::move(service), std::move(filter),
                                              nullptr, Tr("device.none.found"), parent);
}

}  // namespace

std::shared_ptr<DeviceCategoryPage> NewHomePage(core::ServicePtr service, QWidget* parent) {
  auto s = service;
  return std::make_shared<DeviceCategoryPage>(
      Tr("page.home.title"), std::move(service), nullptr,
      [s](const core::Context& ctx) { return s->GetFavoriteDevices(ctx); },
      Tr("device.none.favorites"), parent, [](const Device& d) { return d.Favorite; });
}

std::shared_ptr<DeviceCategoryPage> NewDashboardPage(core::ServicePtr service, QWidget* parent) {
  // No filter: every device the server has.
  auto page = newDeviceFilterPage("page.dashboard.title", std::move(service), nullptr, parent);
  page->EnableFavoriteToggle();
  return page;
}

std::shared_ptr<DeviceCategoryPage> NewSwitchesPage(core::ServicePtr service, QWidget* parent) {
  return newDeviceFilterPage(
      "page.switches.title", std::move(service), [](const Device& d) { return d.Controllable; },
      parent);
}

std::shared_ptr<DeviceCategoryPage> NewTemperaturesPage(core::ServicePtr service, QWidget* parent) {
  return newDeviceFilterPage(
      "page.temperatures.title", std::move(service),
      [](const Device& d) {
        return d.Type == core::types::kSensorTemp || d.Type == core::types::kSensorHumidity ||
               d.Type == core::types::kSensorPressure || d.Type == core::types::kSensorAir;
      },
      parent);
}

}  // namespace velmo::ui
