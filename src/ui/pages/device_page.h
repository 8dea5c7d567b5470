// A device category page: one selection of the store's devices (favourites, switches, climate
// sensors...) as a grid of cards, through the page's own filter over the one device model. A bar
// above the grid holds the search field (opened by typing on the grid or Ctrl+F) and, where
// offered, the room and order choices. The page keeps no records: the store tells it of every
// change, and what the user does on a card goes to the controller through the grid's signals.
#pragma once

#include <QObject>

#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "components/device_filter_model.h"
#include "ui/page_catalog.h"
#include "ui/pages/page.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace velmo::components {
class CardGrid;
class DeviceListModel;
}  // namespace velmo::components
namespace velmo::qt {
class DeviceStore;
}

namespace velmo::ui {

class DeviceControls;

class DeviceCategoryPage : public QObject, public BasePage {
  Q_OBJECT
 public:
  using Filter = components::DeviceFilterModel::Filter;

  // `filter` tells which records belong on the page (null: all); `emptyMsg` is said when none
  // does. The grid's requests go to `controls`.
  DeviceCategoryPage(QString title, components::DeviceListModel* devices, DeviceControls* controls,
                     Filter filter, QString emptyMsg, QWidget* parent = nullptr);
  ~DeviceCategoryPage() override;

  // The star on the cards, which marks a favourite on the server.
  void EnableFavoriteToggle();
  // Offers "Low battery (n)" in the bar while some device's battery is low: checked, the page
  // shows only those devices.
  void EnableLowBatteryChoice();
  // Offers the room choice, starting on `roomID` (empty: all rooms); `onChosen` hears each
  // choice the user makes.
  void EnableRoomChoice(std::string roomID, std::function<void(const std::string&)> onChosen);
  // Offers the order of the cards: "" (the server's), "name" or "last_change"; `onChosen`
  // hears each choice the user makes.
  void EnableOrderChoice(const std::string& order,
                         std::function<void(const std::string&)> onChosen);

  // Shows the search field with `text` in it and the keyboard focus on it.
  void OpenSearch(const QString& text = {});
  // Empties and hides the search field and gives the focus back to the grid.
  void CloseSearch();

  void OnShow() override;
  // Selects the device's card and scrolls to it, now or once the store holds it. UI thread.
  void RevealDevice(const std::string& id);
  // Makes the grid measure its cells again after a card-size change. UI thread.
  void ApplyCardSize();
  // Puts the keyboard on the page: its grid, or the line saying why there is none yet.
  void TakeFocus();

  // For tests and diagnostics (UI thread).
  components::DeviceFilterModel* Model() const { return cards_; }
  components::CardGrid* Grid() const { return grid_; }
  QLabel* StatusLabel() const { return statusLabel_; }
  QWidget* Bar() const { return bar_; }
  QLineEdit* SearchField() const { return searchField_; }
  QLabel* SearchCount() const { return searchCount_; }
  // Null on pages without the room choice.
  QComboBox* RoomChoice() const { return roomChoice_; }
  QComboBox* OrderChoice() const { return orderChoice_; }
  QPushButton* LowBatteryChoice() const { return lowBattery_; }
  bool ShowsGrid() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Shows the grid, or the line that says why there is nothing to show.
  void updateShown();
  // Selects the card RevealDevice asked for, when the grid holds it.
  void revealPending();
  bool select(const std::string& id);
  void applyRooms();
  void onRoomChosen(int index);
  void updateSearchCount();
  void updateBar();
  // Counts the low batteries again: all (`rows` null) or those of the rows that changed.
  void updateLowBattery(const std::vector<int>* rows);
  // Puts a labelled choice at the bar's start, after those already there.
  QComboBox* addChoice(const char* labelKey, const QString& name);

  // Null until made: the search field's events reach eventFilter while the rest is built.
  qt::DeviceStore* store_ = nullptr;
  components::DeviceFilterModel* cards_ = nullptr;
  QString emptyMsg_;
  QWidget* page_ = nullptr;
  QWidget* bar_ = nullptr;
  QLineEdit* searchField_ = nullptr;
  QLabel* searchCount_ = nullptr;
  QComboBox* roomChoice_ = nullptr;
  QComboBox* orderChoice_ = nullptr;
  QPushButton* lowBattery_ = nullptr;
  std::set<std::string, std::less<>> lowIDs_;
  std::function<void(const std::string&)> onRoomChosen_;
  // The room the user chose last; shown once the rooms are known.
  std::string chosenRoom_;
  QStackedLayout* wrapper_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  components::CardGrid* grid_ = nullptr;
  std::string revealID_;
};

// The device pages, over the one device model, their grids' requests going to `controls`.
std::shared_ptr<DeviceCategoryPage> NewHomePage(components::DeviceListModel* devices,
                                                DeviceControls* controls,
                                                QWidget* parent = nullptr);
std::shared_ptr<DeviceCategoryPage> NewDashboardPage(components::DeviceListModel* devices,
                                                     DeviceControls* controls,
                                                     QWidget* parent = nullptr);
std::shared_ptr<DeviceCategoryPage> NewSwitchesPage(components::DeviceListModel* devices,
                                                    DeviceControls* controls,
                                                    QWidget* parent = nullptr);
std::shared_ptr<DeviceCategoryPage> NewTemperaturesPage(components::DeviceListModel* devices,
                                                        DeviceControls* controls,
                                                        QWidget* parent = nullptr);
// Scenes and groups; the weather's sensors; meters and the general sensors.
std::shared_ptr<DeviceCategoryPage> NewScenesPage(components::DeviceListModel* devices,
                                                  DeviceControls* controls,
                                                  QWidget* parent = nullptr);
std::shared_ptr<DeviceCategoryPage> NewWeatherPage(components::DeviceListModel* devices,
                                                   DeviceControls* controls,
                                                   QWidget* parent = nullptr);
std::shared_ptr<DeviceCategoryPage> NewUtilityPage(components::DeviceListModel* devices,
                                                   DeviceControls* controls,
                                                   QWidget* parent = nullptr);

// Which of the pages above (and the energy overview) have something to show among `devices`.
PagePresence PresenceOf(std::span<const core::Device> devices);

}  // namespace velmo::ui
