/*
 * Builds one device page, plus the free functions that make each category's page. A page is a
 * column: a bar of optional choices (low battery, room, order) and a hidden search field, above a
 * stack that shows either a status line or the card grid. The grid reads a filter model over the
 * shared device list, and search text, narrowing, room and order all go to that model. updateShown
 * then picks the status line or the grid from the store's state and the model's row count. Card
 * gestures go to the shared DeviceControls, and keys on the field and the grid pass through
 * eventFilter.
 */
#include "ui/pages/device_page.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "components/card_accessible.h"
#include "components/card_grid.h"
#include "components/device_list_model.h"
#include "i18n/error_text.h"
#include "i18n/registry.h"
#include "look/importance.h"
#include "look/theme.h"
#include "models/device_health.h"
#include "models/device_pages.h"
#include "qt/device_store.h"
#include "qt/text.h"
#include "ui/pages/device_controls.h"
#include "util/format.h"

namespace velmo::ui {

using components::DeviceFilterModel;
using core::Device;
using qt::Tr;

// store_ is the list model's own store, so the page's state and rooms come from the same source as
// its cards.
DeviceCategoryPage::DeviceCategoryPage(QString title, components::DeviceListModel* devices,
                                       DeviceControls* controls, Filter filter, QString emptyMsg,
                                       QWidget* parent)
    : BasePage(std::move(title), nullptr, {}, PageKind::Device),
      store_(devices->Store()),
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
  // Right by the field, however short the count.
  searchCount_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Sized for a five-digit pair, so the label keeps its width while the counts change within that.
  searchCount_->setMinimumWidth(
      searchCount_->fontMetrics().horizontalAdvance(QStringLiteral("00000 / 00000")));
  searchCount_->hide();
  row->addStretch(1);
  // The field takes four parts of the spare width and the stretch takes one, so the field sits
  // toward the right.
  row->addWidget(searchField_, 4);
  row->addWidget(searchCount_);
  // The height is set for the search field plus padding before the field is ever shown; addChoice
  // may raise it.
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

  // The stack starts on the status line with the loading text; updateShown switches to the grid
  // once the store is ready and there is something to show.
  statusLabel_ = new QLabel(Tr("device.loading"), stack);
  statusLabel_->setObjectName(QStringLiteral("deviceStatus"));
  statusLabel_->setAlignment(Qt::AlignCenter);
  statusLabel_->setWordWrap(true);
  statusLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  statusLabel_->setMargin(24);
  wrapper_->addWidget(statusLabel_);

  components::InstallCardAccessibility();
  // The filter model is owned by the page and sits on the shared list model, so each page filters
  // the same rows its own way.
  cards_ = new DeviceFilterModel(std::move(filter), this);
  cards_->setSourceModel(devices);
  grid_ = new components::CardGrid(stack);
  grid_->setObjectName(QStringLiteral("deviceGrid"));
  grid_->setAccessibleName(Title());
  grid_->SetCards(cards_);
  grid_->installEventFilter(this);
  // Without controls, the grid shows its cards but nothing acts on its gestures.
  if (controls != nullptr) controls->Attach(grid_);
  wrapper_->addWidget(grid_);
  wrapper_->setCurrentWidget(statusLabel_);
  SetContent(page_);

  // Each change of the search text refilters the cards, and then the count and the shown widget
  // follow.
  connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
    cards_->SetSearchText(text);
    updateSearchCount();
    updateShown();
  });
  // A model reset can bring in a device that is waiting to be revealed, so the pending selection
  // is tried again.
  connect(cards_, &QAbstractItemModel::modelReset, this, [this] {
    updateShown();
    updateSearchCount();
    revealPending();
  });
  connect(store_, &qt::DeviceStore::stateChanged, this, [this] { updateShown(); });
  connect(store_, &qt::DeviceStore::roomsChanged, this, [this] { applyRooms(); });
  // The shortcut works anywhere within the page and keeps any text typed so far.
  auto* find = new QShortcut(QKeySequence::Find, page_);
  find->setContext(Qt::WidgetWithChildrenShortcut);
  connect(find, &QShortcut::activated, this, [this] { OpenSearch(searchField_->text()); });
  QWidget::setTabOrder(searchField_, grid_);
  updateShown();
}

DeviceCategoryPage::~DeviceCategoryPage() = default;

void DeviceCategoryPage::EnableFavoriteToggle() {
  grid_->SetFavoriteShown(true);
}

void DeviceCategoryPage::EnableLowBatteryChoice() {
  // Calling again does nothing.
  if (lowBattery_) return;
  lowBattery_ = new QPushButton(bar_);
  lowBattery_->setObjectName(QStringLiteral("deviceLowBattery"));
  lowBattery_->setCheckable(true);
  lowBattery_->setAutoDefault(false);
  lowBattery_->hide();
  // Before the stretch: at the bar's start with the other choices.
  static_cast<QHBoxLayout*>(bar_->layout())->insertWidget(0, lowBattery_);
  connect(lowBattery_, &QPushButton::toggled, this, [this](bool only) {
    // Checked narrows the cards to devices with a low battery; unchecked passes an empty Filter,
    // which clears the narrowing.
    cards_->SetNarrowing(only ? Filter([](const Device& d) { return core::BatteryLow(d); })
                              : Filter());
    look::SetImportance(lowBattery_, only ? look::Importance::High : look::Importance::Medium);
    updateSearchCount();
    updateShown();
  });
  // The count follows the store: a reset rebuilds the set, and changed rows update it one by one.
  connect(store_, &qt::DeviceStore::reset, this, [this] { updateLowBattery(nullptr); });
  connect(store_, &qt::DeviceStore::rowsChanged, this,
          [this](const std::vector<int>& rows) { updateLowBattery(&rows); });
  updateLowBattery(nullptr);
}

void DeviceCategoryPage::updateLowBattery(const std::vector<int>* rows) {
  if (!lowBattery_) return;
  // A null rows pointer means every row is scanned again. Otherwise only the listed rows are
  // checked, each inserted or erased by ID, so a device that recovers leaves the set. The count
  // covers the whole store, not just this page's cards.
  if (rows == nullptr) {
    lowIDs_.clear();
    for (int row = 0; row < store_->size(); ++row) {
      if (core::BatteryLow(store_->at(row))) lowIDs_.insert(store_->at(row).ID);
    }
  } else {
    for (int row : *rows) {
      const Device& d = store_->at(row);
      if (core::BatteryLow(d)) {
        lowIDs_.insert(d.ID);
      } else {
        lowIDs_.erase(d.ID);
      }
    }
  }
  const int n = static_cast<int>(lowIDs_.size());
  lowBattery_->setText(QString::fromStdString(core::Format(i18n::T("filter.low_battery"), n)));
  // Shown while there is something to show, or while chosen (to be unchosen).
  lowBattery_->setVisible(n > 0 || lowBattery_->isChecked());
  updateBar();
}

void DeviceCategoryPage::EnableRoomChoice(std::string roomID,
                                          std::function<void(const std::string&)> onChosen) {
  if (roomChoice_) return;
  // The remembered room is stored before the choice is filled, so applyRooms can select it.
  chosenRoom_ = std::move(roomID);
  onRoomChosen_ = std::move(onChosen);
  roomChoice_ = addChoice("rooms.label", QStringLiteral("deviceRoom"));
  // The all-rooms item carries an empty ID, the same value applyRooms uses to show every room.
  roomChoice_->addItem(Tr("rooms.all"), QString());
  connect(roomChoice_, &QComboBox::activated, this, [this](int index) { onRoomChosen(index); });
  updateBar();
  applyRooms();
}

void DeviceCategoryPage::EnableOrderChoice(const std::string& order,
                                           std::function<void(const std::string&)> onChosen) {
  if (orderChoice_) return;
  using Order = DeviceFilterModel::Order;
  orderChoice_ = addChoice("sort.label", QStringLiteral("deviceOrder"));
  updateBar();
  // An empty order ID stands for the server's order and uses the sort.server key; the other IDs
  // form keys as sort.<id>.
  const std::pair<const char*, Order> orders[] = {
      {"", Order::Server}, {"name", Order::Name}, {"last_change", Order::LastChange}};
  for (const auto& [id, o] : orders) {
    const std::string key = *id ? std::string("sort.") + id : std::string("sort.server");
    orderChoice_->addItem(Tr(key), QString::fromLatin1(id));
    // A saved order selects its item and is applied to the model at once. An unknown order leaves
    // the first item shown and does not call SetOrder.
    if (order == id) {
      orderChoice_->setCurrentIndex(orderChoice_->count() - 1);
      cards_->SetOrder(o);
    }
  }
  connect(orderChoice_, &QComboBox::activated, this,
          [this, onChosen = std::move(onChosen)](int index) {
            // The item's index is cast straight to an Order, so the items' positions stand for
            // Order values.
            cards_->SetOrder(static_cast<Order>(index));
            if (onChosen) onChosen(orderChoice_->itemData(index).toString().toStdString());
          });
}

QComboBox* DeviceCategoryPage::addChoice(const char* labelKey, const QString& name) {
  auto* row = static_cast<QHBoxLayout*>(bar_->layout());
  // Each new choice goes just before the stretch, so the choices stand left to right in the order
  // they were enabled.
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
  // The bar only grows: its fixed height becomes the larger of the current height and the choice's
  // height plus padding.
  bar_->setFixedHeight(
      std::max(bar_->minimumHeight(), choice->sizeHint().height() + look::CurrentTheme().padding));
  // Tab goes through the choices in the order they stand, then the search field, then the grid.
  QWidget* before = nullptr;
  // The scan keeps the last other combo box in the row, which is the one standing just before the
  // new choice.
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

void DeviceCategoryPage::applyRooms() {
  if (!roomChoice_) return;
  const std::vector<core::Room>& rooms = store_->rooms();
  // The blocker keeps clearing and refilling the combo box from emitting its signals.
  const QSignalBlocker quiet(roomChoice_);
  roomChoice_->clear();
  roomChoice_->addItem(Tr("rooms.all"), QString());
  int current = 0;
  for (const core::Room& r : rooms) {
    // current is the index the room is about to get, since count() is read before addItem.
    // Example: with rooms r1 and r2 and r2 remembered, current is 2.
    if (r.ID == chosenRoom_) current = roomChoice_->count();
    roomChoice_->addItem(QString::fromStdString(r.Name), QString::fromStdString(r.ID));
  }
  roomChoice_->setCurrentIndex(current);
  // A remembered room the server no longer has shows every room; the choice stays remembered
  // until the user makes another. Until the rooms are known, the remembered one holds.
  cards_->SetRoomFilter(current > 0 || rooms.empty() ? chosenRoom_ : std::string());
}

void DeviceCategoryPage::onRoomChosen(int index) {
  // The chosen item's data is a room ID, or empty for all rooms; it becomes both the remembered
  // room and the filter.
  chosenRoom_ = roomChoice_->itemData(index).toString().toStdString();
  cards_->SetRoomFilter(chosenRoom_);
  updateSearchCount();
  if (onRoomChosen_) onRoomChosen_(chosenRoom_);
}

void DeviceCategoryPage::OpenSearch(const QString& text) {
  searchField_->show();
  searchCount_->show();
  updateBar();
  // The text is set after the field is shown and before it takes focus, and then the cursor goes
  // to its end, so a typed character that opened the search is kept and typing continues after it.
  searchField_->setText(text);
  searchField_->setFocus(Qt::ShortcutFocusReason);
  searchField_->end(false);
  updateSearchCount();
}

void DeviceCategoryPage::CloseSearch() {
  // The card found (the one chosen, else the first match) stays the focused one among all.
  QModelIndex found = grid_->currentIndex();
  if (!found.isValid() && cards_->rowCount() > 0) found = cards_->index(0, 0);
  const std::string id =
      found.isValid() ? found.data(components::DeviceListModel::IDRole).toString().toStdString()
                      : std::string();
  searchField_->clear();
  searchField_->hide();
  searchCount_->hide();
  updateBar();
  // After clearing, select finds the same device by ID among the wider set of cards and scrolls to
  // it.
  if (!id.empty()) select(id);
  grid_->setFocus(Qt::OtherFocusReason);
}

void DeviceCategoryPage::updateBar() {
  // The bar shows while any choice exists, the search is open, or the low-battery button is
  // visible. isVisibleTo checks against the bar itself, so the answer holds even while the bar is
  // hidden.
  bar_->setVisible(roomChoice_ || orderChoice_ || searchField_->isVisibleTo(bar_) ||
                   (lowBattery_ && lowBattery_->isVisibleTo(bar_)));
}

void DeviceCategoryPage::updateSearchCount() {
  // The count text takes the filtered row count and the model's KindCount().
  searchCount_->setText(QString::fromStdString(
      core::Format(i18n::T("search.count"), cards_->rowCount(), cards_->KindCount())));
}

bool DeviceCategoryPage::ShowsGrid() const {
  return wrapper_->currentWidget() == grid_;
}

void DeviceCategoryPage::updateShown() {
  using State = qt::DeviceStore::State;
  switch (store_->state()) {
    case State::Loading:
      statusLabel_->setText(Tr("device.loading"));
      break;
    case State::Failed:
      // The band above the pages says what failed and since when; the page does not repeat it.
      statusLabel_->setText(Tr("device.unavailable"));
      break;
    case State::Ready:
      // An empty search result shows the search text in the status line rather than the page's
      // empty message.
      if (cards_->rowCount() == 0 && !searchField_->text().trimmed().isEmpty()) {
        statusLabel_->setText(QString::fromStdString(
            core::Format(i18n::T("search.none"), qt::StdStr(searchField_->text().trimmed()))));
        break;
      }
      // When Filtering() is true, the grid is shown even with no rows, instead of the empty
      // message.
      if (cards_->rowCount() > 0 || cards_->Filtering()) {
        // Focus moves along with the switch, so a keyboard user on the status line lands in the
        // grid.
        const bool hadFocus = statusLabel_->hasFocus();
        wrapper_->setCurrentWidget(grid_);
        if (hadFocus) grid_->setFocus(Qt::OtherFocusReason);
        // Focus coming over from the status line lands on a card, which a screen reader can
        // name.
        if (grid_->hasFocus() && !grid_->currentIndex().isValid() && cards_->rowCount() > 0) {
          grid_->setCurrentIndex(cards_->index(0, 0));
        }
        return;
      }
      // An empty emptyMsg_ falls back to the general none-found text.
      statusLabel_->setText(emptyMsg_.isEmpty() ? Tr("device.none.found") : emptyMsg_);
      break;
  }
  // Every case that did not return ends here on the status line. The grid's focus moves to the
  // status line, so focus is not lost along with the hidden grid.
  const bool hadFocus = grid_->hasFocus();
  wrapper_->setCurrentWidget(statusLabel_);
  if (hadFocus) statusLabel_->setFocus(Qt::OtherFocusReason);
}

void DeviceCategoryPage::OnShow() {
  // A page shown again refreshes its state and retries a reveal that was waiting for the grid.
  updateShown();
  revealPending();
}

void DeviceCategoryPage::TakeFocus() {
  // A hidden grid takes the focus only once shown, and loses that claim if the focused widget
  // goes first (a page chosen in the footer drops that button): the status line holds it.
  QWidget* target = ShowsGrid() ? static_cast<QWidget*>(grid_) : statusLabel_;
  target->setFocus(Qt::OtherFocusReason);
}

void DeviceCategoryPage::ApplyCardSize() {
  grid_->ApplyCardSize();
}

void DeviceCategoryPage::RevealDevice(const std::string& id) {
  // The ID is kept until select succeeds; OnShow and model resets try it again.
  revealID_ = id;
  revealPending();
}

void DeviceCategoryPage::revealPending() {
  if (!revealID_.empty() && select(revealID_)) revealID_.clear();
}

bool DeviceCategoryPage::select(const std::string& id) {
  // Returns false while the status line is shown or while the device is not among the filtered
  // cards, so revealPending keeps waiting.
  if (!ShowsGrid()) return false;
  const int row = cards_->RowOfID(id);
  if (row < 0) return false;
  const QModelIndex index = cards_->index(row, 0);
  grid_->setCurrentIndex(index);
  grid_->scrollTo(index, QAbstractItemView::PositionAtCenter);
  return true;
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
      // The focus reason is Tab, and the first card is chosen when none is current, so the grid's
      // focus lands on a card.
      grid_->setFocus(Qt::TabFocusReason);
      if (!grid_->currentIndex().isValid() && cards_->rowCount() > 0) {
        grid_->setCurrentIndex(cards_->index(0, 0));
      }
      return true;
    }
  }
  if (watched == grid_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // In the grid, Escape closes only an open search; otherwise the key goes on to the grid.
    if (key->key() == Qt::Key_Escape && searchField_->isVisibleTo(bar_)) {
      CloseSearch();
      return true;
    }
    if (key->matches(QKeySequence::Find)) {
      OpenSearch(searchField_->text());
      return true;
    }
    // The grid's own keys operate the focused card.
    switch (key->key()) {
      case Qt::Key_Space:
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Plus:
      case Qt::Key_Minus:
      case Qt::Key_Equal:
      case Qt::Key_Menu:
        // Returning false passes these keys on to the grid.
        return false;
      default:
        break;
    }
    // Any other printable character starts a search with it.
    const QString text = key->text();
    constexpr auto kCommand = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // Shift is allowed, so capitals start a search; with Control, Alt or Meta held, the key is
    // left to the grid. An open search gets the character appended to its text.
    if (!text.isEmpty() && text.at(0).isPrint() && !(key->modifiers() & kCommand)) {
      OpenSearch(searchField_->isVisibleTo(bar_) ? searchField_->text() + text : text);
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

namespace {

// The switches page holds every controllable device, whatever its type.
bool OnSwitches(const Device& d) {
  return d.Controllable;
}

bool OnTemperatures(const Device& d) {
  return d.Type == core::types::kSensorTemp || d.Type == core::types::kSensorHumidity ||
         d.Type == core::types::kSensorPressure || d.Type == core::types::kSensorAir;
}

// The energy overview has something to show: a meter of electricity, gas or water.
bool OnEnergy(const Device& d) {
  const std::string* kind = core::TextOf(d.Metadata, core::meta::kMeterKind);
  // A device without the meter kind entry, or with the counter kind, does not count.
  return kind != nullptr && *kind != core::meterkind::kCounter;
}

std::shared_ptr<DeviceCategoryPage> newPage(const char* titleKey, components::DeviceListModel* d,
                                            DeviceControls* c, DeviceCategoryPage::Filter filter,
                                            const char* emptyKey, QWidget* parent) {
  return std::make_shared<DeviceCategoryPage>(Tr(titleKey), d, c, std::move(filter), Tr(emptyKey),
                                              parent);
}

}  // namespace

std::shared_ptr<DeviceCategoryPage> NewHomePage(components::DeviceListModel* devices,
                                                DeviceControls* controls, QWidget* parent) {
  return newPage(
      "page.home.title", devices, controls, [](const Device& d) { return d.Favorite; },
      "device.none.favorites", parent);
}

std::shared_ptr<DeviceCategoryPage> NewDashboardPage(components::DeviceListModel* devices,
                                                     DeviceControls* controls, QWidget* parent) {
  // No filter: every device the server has.
  auto page =
      newPage("page.dashboard.title", devices, controls, nullptr, "device.none.found", parent);
  // Of the pages made here, the dashboard alone shows the favourite star and the low-battery
  // choice.
  page->EnableFavoriteToggle();
  page->EnableLowBatteryChoice();
  return page;
}

std::shared_ptr<DeviceCategoryPage> NewSwitchesPage(components::DeviceListModel* devices,
                                                    DeviceControls* controls, QWidget* parent) {
  return newPage("page.switches.title", devices, controls, OnSwitches, "device.none.found", parent);
}

std::shared_ptr<DeviceCategoryPage> NewTemperaturesPage(components::DeviceListModel* devices,
                                                        DeviceControls* controls, QWidget* parent) {
  return newPage("page.temperatures.title", devices, controls, OnTemperatures, "device.none.found",
                 parent);
}

std::shared_ptr<DeviceCategoryPage> NewScenesPage(components::DeviceListModel* devices,
                                                  DeviceControls* controls, QWidget* parent) {
  return newPage("page.scenes.title", devices, controls, core::IsSceneOrGroup, "device.none.scenes",
                 parent);
}

std::shared_ptr<DeviceCategoryPage> NewWeatherPage(components::DeviceListModel* devices,
                                                   DeviceControls* controls, QWidget* parent) {
  return newPage("page.weather.title", devices, controls, core::IsWeather, "device.none.weather",
                 parent);
}

std::shared_ptr<DeviceCategoryPage> NewUtilityPage(components::DeviceListModel* devices,
                                                   DeviceControls* controls, QWidget* parent) {
  return newPage("page.utility.title", devices, controls, core::IsUtility, "device.none.utility",
                 parent);
}

PagePresence PresenceOf(std::span<const Device> devices) {
  // Each flag ends true once any device passes its page's test. An empty list leaves all flags
  // false, so the default footer keeps just Home and Dashboard.
  PagePresence p;
  for (const Device& d : devices) {
    p.switches = p.switches || OnSwitches(d);
    p.temperatures = p.temperatures || OnTemperatures(d);
    p.scenes = p.scenes || core::IsSceneOrGroup(d);
    p.weather = p.weather || core::IsWeather(d);
    p.utility = p.utility || core::IsUtility(d);
    p.energy = p.energy || OnEnergy(d);
  }
  return p;
}

}  // namespace velmo::ui
