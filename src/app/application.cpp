#include "app/application.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QListView>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

#include "app/alert_center.h"
#include "app/lifecycle.h"
#include "app/snapshot_keeper.h"
#include "app/tray.h"
#include "backend/connection_check.h"
#include "backend/domoticz/domoticz_provider.h"
#include "backend/mock/mock_provider.h"
#include "components/control_panel.h"
#include "components/device_card.h"
#include "components/device_list_model.h"
#include "components/trust_prompt.h"
#include "config/app_config.h"
#include "i18n/registry.h"
#include "look/nav_icons.h"
#include "look/style.h"
#include "look/theme.h"
#include "qt/background.h"
#include "qt/config_writer.h"
#include "qt/desktop_notifier.h"
#include "qt/device_store.h"
#include "qt/language.h"
#include "qt/text.h"
#include "ui/page_catalog.h"
#include "ui/pages/about.h"
#include "ui/pages/device_controls.h"
#include "ui/pages/device_page.h"
#include "ui/pages/energy_page.h"
#include "ui/pages/settings/settings_page.h"
#include "util/format.h"
#include "util/log.h"

// Resources of a static library must be registered by name, outside any namespace.
static void InitVelmoResources() {
  Q_INIT_RESOURCE(velmo);
}

namespace velmo::app {

using qt::FlushConfigWrites;
using qt::PostToUi;
using qt::RunInBackground;

using core::LogLine;
using qt::Tr;

namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(15);
const std::string kMockID = "mock";
// The provider menu's row that leads to a new server's form, not a backend.
const std::string kAddServerID = "add-server";

// A plain widget as a top-level window reads as a filler to a screen reader: it is a frame.
QAccessibleInterface* MainWindowAccessible(const QString& className, QObject* object) {
  if (className != QLatin1String(MainWindow::staticMetaObject.className())) return nullptr;
  auto* w = qobject_cast<MainWindow*>(object);
  return w ? new QAccessibleWidget(w, QAccessible::Window) : nullptr;
}

// The header's word on a backend whose connection is encrypted but not protected; empty otherwise.
QString ProtectionNote(const config::AppConfig& cfg, const std::string& id) {
  const auto e = std::ranges::find(cfg.Backends, id, &config::BackendEntry::ID);
  if (e == cfg.Backends.end()) return {};
  switch (core::ProtectionOf(e->SSL, e->SkipTLSVerify, e->PinnedPublicKey)) {
    case core::Protection::Published:
      return Tr("connection.not_protected.published");
    case core::Protection::Unchecked:
      return Tr("connection.not_protected.unchecked");
    case core::Protection::Plain:
    case core::Protection::Verified:
      break;
  }
  return {};
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("mainWindow"));
  static std::once_flag accessible;
  std::call_once(accessible, [] { QAccessible::installFactory(MainWindowAccessible); });
}

void MainWindow::keyPressEvent(QKeyEvent* e) {
  // The phones' back key, and Escape as its desktop counterpart.
  if (e->key() == Qt::Key_Back || e->key() == Qt::Key_Escape) {
    emit backPressed();
    return;
  }
  QWidget::keyPressEvent(e);
}

bool MainWindow::event(QEvent* e) {
  const bool handled = QWidget::event(e);
  // The window's content is painted while the request is handled (on the first show as on any
  // later one).
  if (!painted_ && (e->type() == QEvent::UpdateRequest || e->type() == QEvent::Paint)) {
    painted_ = true;
    QTimer::singleShot(0, this, &MainWindow::firstPainted);
  }
  return handled;
}

void MainWindow::closeEvent(QCloseEvent* e) {
  if (hideOnClose_ && hideOnClose_()) {
    hide();
    e->ignore();
    return;
  }
  QWidget::closeEvent(e);
}

Application::Application(config::AppStorage& storage, QObject* parent)
    : QObject(parent),
      storage_(storage),
      // The only read of the file: from here on the UI thread works on this copy, and every
      // change goes through the store's writer. It also reads the passwords, from the keyring
      // when there is one: a short D-Bus call per backend, before the window shows.
      config_(std::make_unique<qt::ConfigStore>(storage, config::Load(storage))),
      service_(core::NewService(core::NewManager())),
      notifier_(std::make_unique<qt::DBusNotifier>()),
      alerts_(std::make_unique<AlertCenter>(*notifier_)) {
  InitVelmoResources();
  {
    QPointer<Application> self(this);
    // Noted before the command leaves, so that its effect is known as the user's own however
    // soon the server reports it.
    service_->SetCommandListener([self](const core::DeviceCommand& cmd) {
      PostToUi(self, [self, id = cmd.DeviceID] { self->alerts_->NoteCommand(id); });
    });
    notifier_->SetOnActivated([self](const std::string& id) {
      if (self) self->RevealDevice(id);
    });
  }

  // Language and theme come from the file; a damaged file keeps English and the default look.
  const config::AppConfig& cfg = config_->Current();
  if (!config_->Damaged()) {
    qt::ApplyLanguage(cfg.GetLanguage());
    look::ApplyTheme(cfg.GetTheme());
  }
  components::SetConfirmDangerous(cfg.IsConfirmDangerous());
  // The search fields' clear button draws the window's own cross in the theme's ink; Qt's own
  // was decoded from a PNG while the first page was built, on the way to the first paint.
  look::SetClearButtonIcon(look::ThemeIcon("cancel", look::Importance::Low));

  initializeBackend(cfg);
  // Every page shows the one store, which the active backend's feed keeps current; the alerts
  // hear of each change it takes.
  store_ = new qt::DeviceStore(this);
  connect(store_, &qt::DeviceStore::fed, this,
          [this](const core::FeedChange& change) { alerts_->OnFeedChange(change); });
  // The server's last known state is read on a worker while the window is built.
  snapshots_ = std::make_unique<SnapshotKeeper>(storage_.StorageDir(), *config_, store_, service_);
  snapshots_->ReadAhead(service_->GetBackendManager()->ActiveProviderID());

  window_ = new MainWindow();
  window_->setAttribute(Qt::WA_DeleteOnClose, false);
  window_->setWindowTitle(Tr("app.window_title"));
  connect(window_, &MainWindow::firstPainted, this, [this] {
    // Reading the icon decodes a 512-pixel picture: not on the way to the first paint.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Icon.png")));
    buildNextPage();
  });
  assembleWindow();
  {
    QPointer<Application> self(this);
    service_->AddStatusListener([self](const core::ConnectionStatus& status) {
      PostToUi(self, [self, status] { self->onConnectionStatus(status); });
    });
  }
  // The feed starts once everything that shows what it tells is listening, from the server's
  // last known state where one is kept.
  core::FeedOptions feedOptions;
  feedOptions.seedFor = [keeper = snapshots_.get()](const std::string& id) {
    return keeper->SeedFor(id);
  };
  store_->Attach(service_, feedOptions);

  notifier_->SetOpenLabel(Tr("alert.open"));
  Tray::Deps trayDeps;
  trayDeps.service = service_;
  trayDeps.windowVisible = [this] { return window_ && window_->isVisible(); };
  trayDeps.showWindow = [this] { raiseWindow(); };
  trayDeps.hideWindow = [this] {
    if (window_) window_->hide();
  };
  trayDeps.quit = [] { QApplication::quit(); };
  tray_ = std::make_unique<Tray>(std::move(trayDeps));
  window_->SetHideOnClose([this] { return keepInTray_ && tray_->IsVisible(); });
  ApplyDesktopSettings(cfg);

  LifecycleDeps deps;
  deps.config = config_.get();
  deps.errorLog = &errLog_;
  deps.window = window_;
  deps.refreshNow = [service = service_] { service->RefreshNow(false); };
  lifecycle_ = std::make_unique<Lifecycle>(std::move(deps));
  lifecycle_->setupLifecycle();
}

Application::~Application() {
  lifecycle_.reset();
  tray_.reset();
  // Device pages hold their content widgets inside the window; drop the pages first.
  pageMakers_.clear();
  pages_.clear();
  devicePages_.clear();
  delete window_.data();
}

void Application::initializeBackend(const config::AppConfig& cfg) {
  service_->SetRefreshInterval(std::chrono::seconds(cfg.GetRefreshInterval()));

  bool anyEnabled = false;
  for (const auto& e : cfg.Backends)
    anyEnabled = anyEnabled || e.Enabled;

  auto manager = service_->GetBackendManager();
  auto mock = mock::NewProvider();
  if (auto r = manager->RegisterProvider(kMockID, mock); !r) {
    LogLine("Errore registrazione mock provider: " + r.error().message);
  }
  if (!anyEnabled) {
    (void)mock->Connect(core::Context());
    (void)manager->SetActiveProvider(kMockID);
    LogLine("Backend: Mock Provider attivo (nessun backend configurato)");
    return;
  }
  LogLine("Backend reali configurati: il mock NON sarà utilizzato");
  // Its connection stands for a handshake (a tenth of a second): not on the way to the window
  // when a server is shown, and done long before anyone can switch to the demo.
  RunInBackground([mock] { (void)mock->Connect(core::Context()); });

  std::string firstID, firstActiveID;
  QPointer<Application> app(this);
  for (const auto& entry : cfg.Backends) {
    if (!entry.Enabled || entry.Type != config::kBackendTypeDomoticz) continue;
    auto domoticzProvider = domoticz::NewProvider(entry);
    // How the server let us in is kept with the backend, so the next start asks that way first.
    domoticzProvider->SetLoginWayObserver([app, id = entry.ID](config::LoginWay way) {
      PostToUi(app, [app, id, way] {
        if (!app) return;
        const auto& held = app->config_->Current().Backends;
        auto it = std::ranges::find(held, id, &config::BackendEntry::ID);
        if (it == held.end() || it->Login == way) return;
        app->config_->Change([id, way](config::AppConfig& c) { c.RememberLoginWay(id, way); },
                             qt::ConfigStore::Scope::General);
      });
    });
    if (auto r = manager->RegisterProvider(entry.ID, std::move(domoticzProvider)); !r) {
      LogLine("Errore registrazione Domoticz: " + entry.Name + " " + r.error().message);
      continue;
    }
    if (firstID.empty()) firstID = entry.ID;
    if (firstActiveID.empty() && entry.IsActive) firstActiveID = entry.ID;
  }
  const std::string chosen = !firstActiveID.empty() ? firstActiveID : firstID;
  if (chosen.empty()) return;

  if (auto r = manager->SetActiveProvider(chosen); !r) {
    LogLine("Errore set provider attivo (pre-connect): " + r.error().message);
  } else {
    LogLine("Provider attivo (pre-connect): " + chosen);
  }

  auto found = manager->GetProvider(chosen);
  if (!found) return;
  core::ProviderPtr provider = *found;
  QPointer<Application> self(this);
  RunInBackground([self, provider, chosen] {
    const auto ctx = core::Context::WithTimeout(core::Context(), kConnectTimeout);
    LogLine("Connessione a Domoticz: " + chosen);
    if (auto r = provider->Connect(ctx); !r) {
      LogLine("Domoticz non raggiungibile: " + chosen + " " + r.error().message);
      return;
    }
    LogLine("Domoticz connesso: " + chosen);
    PostToUi(self, [self] { self->updateHeaderProvider(); });
  });
}

void Application::assembleWindow() {
  layout_ = new ui::AppLayout(window_, window_);
  registerPages();
  RegisterSidebarNavigation();
  auto* box = new QVBoxLayout(window_);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(layout_);
  layout_->SetFooterErrorLog(&errLog_);
  layout_->SetFooterNavigateFunc([this](const std::string& id) { showPage(id); });
  layout_->SetRetryCallback([this] { service_->RefreshNow(); });
  layout_->SetTrustCallback([this](const std::string& id) { reviewCertificate(id); });
  // Built again on a change of language: connected once, and told what it must say now.
  connect(store_, &qt::DeviceStore::asOfChanged, this, &Application::onRemembered,
          Qt::UniqueConnection);
  onRemembered();
  showPage("home");
  updateHeaderProvider();
  connect(window_, &MainWindow::backPressed, this, &Application::onBack);
}

void Application::registerPages() {
  // The card size is in force before any page is built, so Settings shows the size in use.
  std::string size;
  bool firstStart = false;
  if (!config_->Damaged()) {  // a damaged file: cards keep their first size, nothing is written
    size = config_->Current().CardSize;
    firstStart = size.empty();
    if (firstStart) size = defaultCardSizeForDevice();
    components::SetCardSize(size == "large" ? components::kCardSizeLarge
                                            : components::kCardSizeNormal);
  }
  devices_ = new components::DeviceListModel(store_, this);
  QPointer<MainWindow> window = window_;
  controls_ = new ui::DeviceControls(
      store_, service_, [window]() -> QWidget* { return window; }, this);
  // A page is built when it is first shown or asked for (the window's first paint waits for one
  // page, not eleven); the rest follow one per turn of the event loop once the window is painted.
  pageMakers_.clear();
  auto addPage = [this](const std::string& id, std::function<ui::PagePtr()> make) {
    pageMakers_[id] = [this, id, make = std::move(make)] { pages_[id] = make(); };
  };
  auto addDevicePage = [this](const std::string& id,
                              std::function<std::shared_ptr<ui::DeviceCategoryPage>()> make) {
    pageMakers_[id] = [this, id, make = std::move(make)] {
      auto page = make();
      devicePages_[id] = page;
      pages_[id] = std::move(page);
    };
  };
  addDevicePage("home", [this] { return ui::NewHomePage(devices_, controls_, window_); });
  addDevicePage("dashboard", [this] { return newDashboardPage(); });
  addDevicePage("switches", [this] { return ui::NewSwitchesPage(devices_, controls_, window_); });
  addDevicePage("temperatures",
                [this] { return ui::NewTemperaturesPage(devices_, controls_, window_); });
  // Rooms and order chosen here last for the session; the Dashboard keeps its own in the file.
  auto choosable = [&](const std::string& id,
                       std::function<std::shared_ptr<ui::DeviceCategoryPage>()> make) {
    addDevicePage(id, [make = std::move(make)] {
      auto page = make();
      page->EnableRoomChoice({}, [](const std::string&) {});
      page->EnableOrderChoice({}, [](const std::string&) {});
      return page;
    });
  };
  choosable("scenes", [this] { return ui::NewScenesPage(devices_, controls_, window_); });
  choosable("weather", [this] { return ui::NewWeatherPage(devices_, controls_, window_); });
  choosable("utility", [this] { return ui::NewUtilityPage(devices_, controls_, window_); });
  addPage("energy", [this] { return ui::NewEnergyPage(store_, service_, window_); });
  addPage("settings", [this] { return newSettingsPage(); });
  addPage("about", [this] { return ui::NewAboutPage(window_); });

  if (size.empty()) return;
  applyCardSize(size);
  if (!firstStart) return;
  config_->Change(
      [size](config::AppConfig& c) { c.CardSize = size; }, qt::ConfigStore::Scope::General, this,
      [](const core::Result<>& r) {
        if (!r) {
          LogLine("WARN: impossibile salvare la card size iniziale: " + r.error().message);
        }
      });
}

std::shared_ptr<ui::DeviceCategoryPage> Application::newDashboardPage() {
  auto dashboard = ui::NewDashboardPage(devices_, controls_, window_);
  dashboard->EnableRoomChoice(config_->Current().DashboardRoom, [this](const std::string& room) {
    // A damaged file is not replaced by the defaults for a room choice.
    if (config_->Damaged()) return;
    config_->Change([room](config::AppConfig& c) { c.DashboardRoom = room; },
                    qt::ConfigStore::Scope::General, this,
                    [](const core::Result<>& r) {
                      if (!r)
                        LogLine("WARN: impossibile salvare la stanza scelta: " + r.error().message);
                    });
  });
  dashboard->EnableOrderChoice(config_->Current().DashboardOrder, [this](const std::string& order) {
    if (config_->Damaged()) return;
    config_->Change([order](config::AppConfig& c) { c.DashboardOrder = order; },
                    qt::ConfigStore::Scope::General, this,
                    [](const core::Result<>& r) {
                      if (!r)
                        LogLine("WARN: impossibile salvare l'ordine scelto: " + r.error().message);
                    });
  });
  return dashboard;
}

ui::PagePtr Application::newSettingsPage() {
  auto settings = ui::NewSettingsPage(*config_, window_, window_);
  // The page calls this on a worker after a backend was saved or deleted.
  settings->SetOnBackendSaved([this](const config::AppConfig& cfg) { ReloadBackend(cfg); });
  settings->SetOnRefreshIntervalChanged(
      [this](int seconds) { service_->SetRefreshInterval(std::chrono::seconds(seconds)); });
  settings->SetOnThemeChanged([](const std::string& theme) { look::ApplyTheme(theme); });
  settings->SetOnLanguageChanged([this](const std::string& code) {
    // Not from inside the page that asked: it goes with the rebuild.
    QTimer::singleShot(0, this, [this, code] { ApplyLanguage(code); });
  });
  settings->SetOnCardSizeChanged([this](const std::string& size) { applyCardSize(size); });
  settings->SetOnDesktopChanged(
      [this](const config::AppConfig& cfg) { ApplyDesktopSettings(cfg); });
  return settings;
}

void Application::buildNextPage() {
  if (pageMakers_.empty()) return;
  const std::string id = pageMakers_.begin()->first;  // a copy: building erases the entry
  (void)PageByID(id);
  QTimer::singleShot(0, this, &Application::buildNextPage);
}

std::string Application::defaultCardSizeForDevice() {
  return ui::IsMobile() ? "normal" : "large";
}

void Application::applyCardSize(const std::string& size) {
  components::SetCardSize(size == "large" ? components::kCardSizeLarge
                                          : components::kCardSizeNormal);
  QPointer<Application> self(this);
  PostToUi(self, [self] {
    for (const auto& [id, page] : self->devicePages_)
      page->ApplyCardSize();
  });
}

void Application::RegisterSidebarNavigation() {
  std::vector<ui::MenuItem> items;
  for (const ui::PageEntry& entry : ui::AllPages()) {
    const std::string page = entry.id;
    items.push_back(
        ui::MenuItem{Tr(entry.navKey), entry.icon, [this, page] { showPage(page); }, page});
  }
  layout_->SetMenuItems(items);
  updateFooterPages();
  // The automatic choice follows the devices; a saved one, the settings.
  connect(store_, &qt::DeviceStore::reset, this, &Application::updateFooterPages,
          Qt::UniqueConnection);
  connect(config_.get(), &qt::ConfigStore::Changed, this, &Application::updateFooterPages,
          Qt::UniqueConnection);
}

void Application::onRemembered() {
  if (layout_) layout_->GetConnectionBanner()->SetRemembered(store_->asOf());
}

void Application::updateFooterPages() {
  if (!layout_) return;
  const auto& chosen = config_->Current().FooterPages;
  layout_->GetFooter()->SetPages(
      ui::FooterPages(chosen ? &*chosen : nullptr,
                      chosen ? ui::PagePresence{} : ui::PresenceOf(store_->records())));
}

ui::Page* Application::PageByID(const std::string& id) const {
  if (auto it = pages_.find(id); it != pages_.end()) return it->second.get();
  auto maker = pageMakers_.find(id);
  if (maker == pageMakers_.end()) return nullptr;
  const auto make = std::move(maker->second);
  pageMakers_.erase(maker);
  make();
  ui::Page* page = pages_.at(id).get();
  // Its content lives in the central area from now on, hidden until shown.
  layout_->AddContent(page->Content());
  return page;
}

ui::DeviceCategoryPage* Application::DevicePage(const std::string& id) const {
  if (!PageByID(id)) return nullptr;
  auto it = devicePages_.find(id);
  return it == devicePages_.end() ? nullptr : it->second.get();
}

void Application::showPage(const std::string& id) {
  LogLine("Tentativo di aprire pagina: " + id);
  ui::Page* page = PageByID(id);
  if (!page) {
    LogLine("ERRORE: Pagina non trovata: " + id);
    return;
  }
  LogLine("Pagina trovata: " + id);
  if (!currentPage_.empty()) {
    if (ui::Page* old = PageByID(currentPage_)) old->OnHide();
  }
  layout_->SetContent(page->Content());
  layout_->SetHeaderTitle(page->GetPageTitle());
  // A screen reader names the window by the app and the page it shows.
  window_->setAccessibleName(Tr("app.name") + QStringLiteral(" - ") + page->GetPageTitle());
  layout_->SetFooterPageKind(page->Kind());
  if (page->Kind() == ui::PageKind::Device) {
    layout_->SetFooterRefreshCallback([service = service_] { service->RefreshNow(); });
  } else {
    layout_->SetFooterRefreshCallback(nullptr);
  }
  layout_->UpdateFooterActions(page->GetFooterActions());
  layout_->SetCurrentPage(id);
  page->OnShow();
  currentPage_ = id;
  if (auto* dp = DevicePage(id)) dp->TakeFocus();
}

void Application::onBack() {
  if (layout_->IsSidebarVisible()) {
    layout_->CloseSidebar();
    return;
  }
  if (currentPage_ == "home") return;  // desktop: nothing; a phone would leave the app
  showPage("home");
}

void Application::raiseWindow() {
  if (!window_) return;
  window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void Application::RevealDevice(const std::string& id) {
  raiseWindow();
  // The dashboard holds every device.
  showPage("dashboard");
  if (auto* page = DevicePage("dashboard")) page->RevealDevice(id);
}

void Application::ApplyDesktopSettings(const config::AppConfig& cfg) {
  alerts_->SetSettings(AlertSettingsOf(cfg));
  tray_->SetVisible(cfg.IsTrayIconEnabled());
  keepInTray_ = cfg.IsKeepRunningInTray();
  // A hidden window is not a closed one: with the window in the tray, closing a dialog must not
  // end the program.
  QApplication::setQuitOnLastWindowClosed(!(keepInTray_ && tray_->IsVisible()));
}

void Application::openServerForm() {
  showPage("settings");
  if (auto* settings = dynamic_cast<ui::SettingsPage*>(PageByID("settings"))) {
    settings->Servers()->OpenForm(nullptr);
  }
}

void Application::ApplyLanguage(const std::string& code) {
  qt::ApplyLanguage(code);
  if (!window_ || !layout_) return;
  // Every text is set as its widget is built: the content is built again, the store, the
  // service and the window stay.
  const std::string page = currentPage_.empty() ? std::string("home") : currentPage_;
  currentPage_.clear();
  pages_.clear();
  devicePages_.clear();
  pageMakers_.clear();
  delete layout_;
  layout_ = nullptr;
  delete window_->layout();
  delete controls_;
  controls_ = nullptr;
  delete devices_;
  devices_ = nullptr;
  window_->setWindowTitle(Tr("app.window_title"));
  notifier_->SetOpenLabel(Tr("alert.open"));
  assembleWindow();
  showPage(page);
  QTimer::singleShot(0, this, &Application::buildNextPage);
  if (page == "settings") {
    if (auto* settings = dynamic_cast<ui::SettingsPage*>(PageByID(page))) settings->ShowGeneral();
  }
  if (lastStatus_) onConnectionStatus(*lastStatus_);
}

void Application::updateHeaderProvider() {
  // Always computed and applied on the UI thread: it may be asked for from background tasks.
  QPointer<Application> self(this);
  auto apply = [self] {
    if (!self || !self->layout_) return;
    const config::AppConfig& cfg = self->config_->Current();
    const std::string active = self->service_->GetBackendManager()->ActiveProviderID();
    std::vector<ui::HeaderProviderEntry> entries;
    std::string activeName;
    for (const auto& e : cfg.Backends) {
      if (!e.Enabled) continue;
      const bool isActive = e.ID == active;
      entries.push_back({e.ID, e.Name, isActive});
      if (isActive && activeName.empty()) activeName = e.Name;
    }
    if (active == kMockID) {
      entries.insert(entries.begin(), {kMockID, qt::StdStr(Tr("provider.demo")), true});
      activeName = entries.front().Name;
    }
    if (activeName.empty() && !entries.empty()) activeName = entries.front().Name;
    // The last row leads to the form of a new server.
    entries.push_back({kAddServerID, qt::StdStr(Tr("provider.add")), false});
    self->layout_->SetHeaderProviderInfo(QString::fromStdString(activeName), entries,
                                         [self](const std::string& id) {
                                           if (!self) return;
                                           if (id == kAddServerID) {
                                             self->openServerForm();
                                           } else {
                                             self->switchProvider(id);
                                           }
                                         });
  };
  PostToUi(self, apply);
}

void Application::switchProvider(const std::string& id) {
  LogLine("Switch provider \u2192 " + id);
  auto manager = service_->GetBackendManager();
  core::ProviderPtr previous;
  if (auto p = manager->GetActiveProvider()) previous = *p;
  if (auto r = manager->SetActiveProvider(id); !r) {
    LogLine("Errore switch provider: " + r.error().message);
    return;
  }
  // Remembered for the next start; a write error is ignored.
  config_->Change([id](config::AppConfig& c) { c.SetActive(id); }, qt::ConfigStore::Scope::General);
  updateHeaderProvider();

  core::ProviderPtr provider;
  if (auto p = manager->GetProvider(id)) provider = *p;
  QPointer<Application> self(this);
  RunInBackground([self, service = service_, provider, previous, id] {
    if (provider && !provider->IsConnected()) {
      const auto ctx = core::Context::WithTimeout(core::Context(), kConnectTimeout);
      LogLine("Connessione al nuovo provider: " + id);
      if (auto r = provider->Connect(ctx); !r) {
        LogLine("Provider non raggiungibile: " + id + " " + r.error().message);
      } else {
        LogLine("Provider connesso: " + id);
      }
    }
    // The new backend's feed replaces the old one, then the old backend's session is closed.
    service->RefreshNow();
    if (previous && previous != provider) (void)previous->Disconnect();
    PostToUi(self, [self] { self->alerts_->Reset(); });
  });
}

void Application::ReloadBackend(const config::AppConfig& cfg) {
  // Two saves in quick succession ask for two reloads; they run one after the other.
  std::lock_guard lock(reloadMu_);
  LogLine("ReloadBackend: ricarico configurazione backend...");
  // The old feed goes with the old manager, before the old backends log out.
  auto old = service_->GetBackendManager();
  service_->ReplaceBackendManager(core::NewManager());
  (void)old->DisconnectAll();
  initializeBackend(cfg);
  // The new active backend's feed starts; the store forgets the old one's devices.
  service_->RefreshNow();
  QPointer<Application> self(this);
  PostToUi(self, [self] { self->alerts_->Reset(); });
  updateHeaderProvider();
  LogLine("ReloadBackend: completato");
}

void Application::reviewCertificate(const std::string& providerID) {
  const config::AppConfig& cfg = config_->Current();
  const auto entry = std::ranges::find(cfg.Backends, providerID, &config::BackendEntry::ID);
  if (entry == cfg.Backends.end() || !entry->SSL) return;
  components::ReviewCertificate(
      entry->Host, entry->Port, entry->PinnedPublicKey, window_,
      [this, providerID](const std::string& key) {
        // The pin is kept with the backend (not a secret), then the backends are wired anew.
        config_->Change(
            [providerID, key](config::AppConfig& c) {
              for (config::BackendEntry& b : c.Backends) {
                if (b.ID == providerID) b.PinnedPublicKey = key;
              }
            },
            qt::ConfigStore::Scope::WithPasswords, this,
            [this](const core::Result<>& saved) {
              if (!saved) {
                errLog_.Add(saved.error().message);
                return;
              }
              qt::RunInBackground([this, cfg = config_->Current()] { ReloadBackend(cfg); });
            });
      });
}

void Application::onConnectionStatus(const core::ConnectionStatus& status) {
  // A status of a backend that is no longer the active one is old news.
  if (status.providerID != service_->GetBackendManager()->ActiveProviderID()) return;
  lastStatus_ = status;
  layout_->SetConnectionStatus(status);
  using State = core::ConnectionStatus::State;
  using Mode = ui::Header::Mode;
  layout_->GetHeader()->SetConnectionMode(
      status.state == State::Offline || status.state == State::LoginRefused ? Mode::Offline
      : status.live                                                         ? Mode::Live
      : status.state == State::Online                                       ? Mode::Polling
                                                                            : Mode::Hidden);
  layout_->GetHeader()->SetConnectionNote(ProtectionNote(config_->Current(), status.providerID));
  // One entry for each outage (and for each new way it fails), never one per read, whatever
  // the reports' messages say of their timings.
  if (status.error && (status.state == State::Offline || status.state == State::LoginRefused)) {
    const auto kind = status.state == State::LoginRefused ? errorlog::OutageKind::LoginRefused
                                                          : errorlog::OutageKind::Unreachable;
    if (outages_.IsNew(status.providerID, status.since, kind, status.error->message)) {
      errLog_.Add(status.error->message);
    }
  } else if (status.state == State::Online) {
    outages_.Ended();
  }
}

void Application::Show() {
  // Below this the menu's buttons and the header run into each other.
  window_->setMinimumSize(kMinWidth, kMinHeight);
  window_->resize(kWidth, kHeight);
  window_->show();
}

int Application::Run() {
  Show();
  lifecycle_->ScheduleUpdateCheck();
  const int rc = QApplication::exec();
  // A save pressed just before closing the window still reaches the disk.
  FlushConfigWrites();
  return rc;
}

}  // namespace velmo::app
