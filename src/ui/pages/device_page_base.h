// A device category page: a scrolling grid of device cards for one selection of the devices,
// loaded in the background when shown, refreshed periodically while shown, and turning taps into
// commands, favourite changes and the history and security panel dialogs. A bar above the grid
// holds the search field (opened by typing on the grid or Ctrl+F) and, on the dashboard, the
// room choice.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "backend/service.h"
#include "ui/pages/page.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QStackedLayout;
class QTimer;

namespace velmo::components {
class DeviceListModel;
}

namespace velmo::ui {

class DeviceControls;

class DeviceCategoryPage : public QObject, public BasePage {
  Q_OBJECT
 public:
  using Filter = std::function<bool(const core::Device&)>;
  using Fetch = std::function<core::Result<std::vector<core::Device>>(const core::Context&)>;

  // `admits` tells which records `fetchFn` selects (null: all); unused without a `fetchFn`.
  DeviceCategoryPage(QString title, core::ServicePtr service, Filter filterFn, Fetch fetchFn,
                     QString emptyMsg, QWidget* parent = nullptr, Filter admits = nullptr);
  ~DeviceCategoryPage() override;

  void SetWindow(QWidget* window) { window_ = window; }
  void EnableFavoriteToggle();
  // Offers the room choice, starting on `roomID` (empty: all rooms); `onChosen` hears each
  // choice the user makes. The rooms are read with every full load of the page.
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
  void OnHide() override;
  void Refresh() override;
  // Takes records that changed in the held list (empty: the whole list was read again). Cards
  // on screen take them at once; a card that comes or goes, or a page without its cards, reads
  // the page again. UI thread.
  void ApplyChanges(const std::vector<core::Device>& changed);
  // Empties the page; the page on screen loads afresh and polls again, a hidden one loads when it
  // is shown next. Safe from any thread.
  void ReloadFull();
  // Selects the device's card and scrolls to it, now or once the page has loaded it. UI thread.
  void RevealDevice(const std::string& id);
  // Makes the grid measure its cells again after a card-size change. UI thread.
  void ApplyCardSize();
  // Safe from any thread; the ticker itself lives on the UI thread.
  void StartPeriodicRefresh();
  void StopPeriodicRefresh();

  // For tests and diagnostics (UI thread).
  components::DeviceListModel* Model() const { return model_; }
  QListView* Grid() const { return grid_; }
  // Puts the keyboard on the page: its grid, or the line saying why there is none yet.
  void TakeFocus();
  QLabel* StatusLabel() const { return statusLabel_; }
  QWidget* Bar() const { return bar_; }
  QLineEdit* SearchField() const { return searchField_; }
  QLabel* SearchCount() const { return searchCount_; }
  // Null on pages without the room choice.
  QComboBox* RoomChoice() const { return roomChoice_; }
  QComboBox* OrderChoice() const { return orderChoice_; }
  // Taps, steps and control panels of this page's devices.
  DeviceControls* Controls() const { return controls_; }
  bool ShowsGrid() const;
  bool TickerRunning() const;
  const std::set<std::string, std::less<>>& PendingIDs() const { return pendingIDs_; }
  bool alarmActive() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct FetchResult {
    core::Result<std::vector<core::Device>> devices;
    std::optional<core::Device> alarm;
    // The devices' fingerprints, computed on the worker so that the UI thread compares numbers.
    std::vector<uint64_t> prints;
    // Their search keys, folded on the worker too (full loads only).
    std::vector<QString> keys;
    // Read with full loads that ask for them.
    std::optional<std::vector<core::Room>> rooms;
  };
  // Where the page's devices come from; immutable, so background tasks may share it.
  struct Source {
    core::ServicePtr service;
    Filter filterFn;
    Fetch fetchFn;
    // Whether a record belongs on the page, for pages that fetch their own selection.
    Filter admits;
    // Full loads ask for the rooms and the search keys too; refreshes compare fingerprints.
    FetchResult fetch(const core::Context& ctx, bool withRooms = false,
                      bool withKeys = false) const;
  };
  // Shared with background tasks, which may outlive a page in tests.
  struct Shared {
    std::atomic<bool> refreshInFlight{false};
    std::atomic<bool> refreshAgain{false};
  };

  void loadDevicesAsync();
  void refreshDataOnly();
  // The timer's step: a read of the list, unless the changes are pushed.
  void onTick();
  static constexpr std::chrono::milliseconds kLiveTick{60'000};
  void applyAlarmContext(const std::optional<core::Device>& alarm);
  void onDeviceTapped(const core::Device& t);
  void onFavoriteTapped(const core::Device& t);
  // Shows a whole answer: the grid, or the empty message.
  void showAll(FetchResult r);
  // Takes a refresh's answer: changed rows only, or the whole answer when the list changed.
  void applyRefresh(FetchResult r);
  void showStatus(const QString& text);
  void showGrid();
  // Selects the card RevealDevice asked for, when the grid holds it.
  void revealPending();
  bool select(const std::string& id);
  void bindActions();
  void applyRooms(const std::vector<core::Room>& rooms);
  void onRoomChosen(int index);
  void updateSearchCount();
  void updateBar();
  // Puts a labelled choice at the bar's start, after those already there.
  QComboBox* addChoice(const char* labelKey, const QString& name);
  void startTicker();
  void stopTicker();

  core::ServicePtr service_;
  std::shared_ptr<const Source> source_;
  QString emptyMsg_;
  QWidget* page_;
  QWidget* bar_;
  QLineEdit* searchField_;
  QLabel* searchCount_;
  QComboBox* roomChoice_ = nullptr;
  QComboBox* orderChoice_ = nullptr;
  std::function<void(const std::string&)> onRoomChosen_;
  // The room the user chose last; shown once the rooms are known.
  std::string chosenRoom_;
  // Whether the room names are known: pages without the choice read them once per backend
  // (for the search), the dashboard with every full load.
  bool roomsKnown_ = false;
  QStackedLayout* wrapper_;
  QLabel* statusLabel_;
  QListView* grid_;
  components::DeviceListModel* model_;
  QTimer* ticker_;
  DeviceControls* controls_;
  QPointer<QWidget> window_;
  std::set<std::string, std::less<>> pendingIDs_;
  std::string revealID_;
  bool showFavorite_ = false;
  bool shown_ = false;  // between OnShow and OnHide
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

std::shared_ptr<DeviceCategoryPage> NewHomePage(core::ServicePtr service,
                                                QWidget* parent = nullptr);
std::shared_ptr<DeviceCategoryPage> NewDashboardPage(core::ServicePtr service,
                                                     QWidget* parent = nullptr);
std::shared_ptr<DeviceCategoryPage> NewSwitchesPage(core::ServicePtr service,
                                                    QWidget* parent = nullptr);
std::shared_ptr<DeviceCategoryPage> NewTemperaturesPage(core::ServicePtr service,
                                                        QWidget* parent = nullptr);

}  // namespace velmo::ui
