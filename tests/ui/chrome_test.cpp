// The window chrome: header and provider switcher, sidebar, footer with its error list, and the
// layout that ties them together.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "errorlog/error_log.h"
#include "look/nav_icons.h"
#include "ui/layout.h"

using namespace velmo::ui;
using namespace velmo::look;

namespace {

// A 1000x700 window holding an AppLayout of the same size, shown with pending events processed so
// every widget has its geometry before a test reads it.
struct Window {
  QWidget window;
  AppLayout* layout;
  Window() {
    window.resize(1000, 700);
    layout = new AppLayout(&window, &window);
    layout->resize(1000, 700);
    window.show();
    QApplication::processEvents();
  }
};

// A null point stands for the widget's centre; QPoint() is null, so this helper cannot click
// exactly at (0,0).
void Click(QWidget* w, Qt::MouseButton b = Qt::LeftButton, QPoint at = {}) {
  QTest::mouseClick(w, b, Qt::NoModifier, at.isNull() ? w->rect().center() : at);
}

}  // namespace

TEST(Header, TitleAndProviderSwitcher) {
  Window w;
  Header* h = w.layout->GetHeader();
  EXPECT_EQ(h->TitleText(), QStringLiteral("Velmo 0.2 beta"));
  h->SetPageTitle(QStringLiteral("Home"));
  EXPECT_EQ(h->TitleText(), QStringLiteral("Velmo 0.2 beta - Home"));
  // An empty page title drops the " - " suffix and leaves the bare title.
  h->SetPageTitle(QString());
  EXPECT_EQ(h->TitleText(), QStringLiteral("Velmo 0.2 beta"));

  std::vector<std::string> switched;
  // With no providers to offer, the menu button is hidden and asking for the popup creates none.
  w.layout->SetHeaderProviderInfo(QStringLiteral("Mock"), {},
                                  [&](const std::string& id) { switched.push_back(id); });
  EXPECT_FALSE(h->MenuButton()->isVisible());
  h->showProviderPopup();  // nothing to offer
  EXPECT_EQ(h->Popup(), nullptr);

  // The third field marks the active provider, here the first one, which the popup shows as the
  // active row.
  w.layout->SetHeaderProviderInfo(
      QStringLiteral("Mock"),
      {{"mock", "Mock (demo)", true}, {"dz1", "Casa", false}, {"dz2", "Ufficio", false}},
      [&](const std::string& id) { switched.push_back(id); });
  EXPECT_EQ(h->ProviderText(), QStringLiteral("Mock"));
  ASSERT_TRUE(h->MenuButton()->isVisible());

  Click(h->MenuButton());
  ASSERT_NE(h->Popup(), nullptr);
  auto items = h->Popup()->findChildren<ProviderItem*>();
  ASSERT_EQ(items.size(), 3);
  EXPECT_TRUE(items[0]->Active());
  // The active row carries a check mark and two spaces before its name; other rows show the bare
  // name.
  EXPECT_EQ(items[0]->Text(), QStringLiteral("\u2713  Mock (demo)"));
  EXPECT_EQ(items[1]->Text(), QStringLiteral("Casa"));
  // The list opens just below the button, never past the window's right edge.
  const QRect popupRect = h->Popup()->frameGeometry();
  const QRect windowRect = w.window.geometry();
  EXPECT_LE(popupRect.right(), windowRect.right());
  // The popup's top equals the global y of the button's bottom edge, so it sits directly below the
  // button.
  EXPECT_EQ(popupRect.top(),
            h->MenuButton()->mapToGlobal(QPoint(0, h->MenuButton()->height())).y());

  // A screen reader hears radio buttons, the active one checked, and can press one.
  for (ProviderItem* item : items) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::RadioButton);
    EXPECT_EQ(a->state().checked, item->Active());
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
  }
  EXPECT_FALSE(h->Popup()->accessibleName().isEmpty());

  Click(items[0]);  // the active row only closes the list
  QApplication::processEvents();
  EXPECT_EQ(h->Popup(), nullptr);
  // The active row closes the list without reaching the switch callback.
  EXPECT_TRUE(switched.empty());

  Click(h->MenuButton());
  ASSERT_NE(h->Popup(), nullptr);
  // Rows follow the order the providers were given, so index 2 is "dz2".
  Click(h->Popup()->findChildren<ProviderItem*>()[2]);
  QApplication::processEvents();
  EXPECT_EQ(h->Popup(), nullptr);
  EXPECT_EQ(switched, std::vector<std::string>{"dz2"});

  Click(h->MenuButton());
  ASSERT_NE(h->Popup(), nullptr);
  QAccessibleInterface* casa =
      QAccessible::queryAccessibleInterface(h->Popup()->findChildren<ProviderItem*>()[1]);
  ASSERT_NE(casa, nullptr);
  // The accessible press action reaches the same switch callback as a click, appending "dz1".
  casa->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QApplication::processEvents();
  EXPECT_EQ(switched, (std::vector<std::string>{"dz2", "dz1"}));
}

TEST(Sidebar, EntriesStackFromTheBottomAndCloseTheMenu) {
  Window w;
  std::vector<std::string> ran;
  int toggles = 0;
  Sidebar* s = w.layout->GetSidebar();
  // B has a null action; the clicks below show that the menu closes anyway.
  w.layout->SetMenuItems({{QStringLiteral("A"), "home", [&] { ran.push_back("A"); }},
                          {QStringLiteral("B"), "switch", nullptr},
                          {QStringLiteral("C"), "about", [&] { ran.push_back("C"); }}});
  s->SetToggleCallback([&] { ++toggles; });
  w.layout->toggleSidebar();
  QApplication::processEvents();
  auto buttons = s->findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 3);
  // findChildren does not return layout order, so the buttons are sorted by y: C ends up topmost
  // and A bottommost, the reverse of the order given.
  std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
  EXPECT_EQ(buttons[0]->text(), QStringLiteral("C"));
  EXPECT_EQ(buttons[2]->text(), QStringLiteral("A"));
  EXPECT_GT(buttons[0]->y(), s->height() / 2);  // stacked at the bottom

  Click(buttons[1]);  // no action: still closes
  // Each click toggles the sidebar once, whether or not the entry has an action.
  EXPECT_EQ(toggles, 1);
  Click(buttons[2]);
  EXPECT_EQ(ran, std::vector<std::string>{"A"});
  EXPECT_EQ(toggles, 2);
}

TEST(Sidebar, IconNamesResolve) {
  // Pairs of input and expected name: words and their emoji forms give the same name, while a
  // wrong case, the empty string and a symbol lacking its trailing U+FE0F all fall back to
  // "about".
  const std::pair<const char*, const char*> cases[] = {
      {"home", "home"},           {"\U0001F3E0", "home"},
      {"switch", "switch"},       {"\U0001F4A1", "switch"},
      {"temp", "temp"},           {"temperature", "temp"},
      {"\U0001F321", "temp"},     {"\U0001F321\uFE0F", "temp"},
      {"dashboard", "dashboard"}, {"\U0001F4CA", "dashboard"},
      {"settings", "settings"},   {"\u2699\uFE0F", "settings"},
      {"users", "users"},         {"\U0001F465", "users"},
      {"about", "about"},         {"\u2139\uFE0F", "about"},
      {"Home", "about"},          {"", "about"},
      {"\u2699", "about"},
  };
  for (const auto& [name, want] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(navicons::resolveIconName(name), want);
  }
  // Every theme icon must render to a non-null 24x24 pixmap.
  for (auto n : ThemeIconNames()) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(ThemeIcon(n).pixmap(24, 24).isNull());
  }
}

TEST(Layout, SidebarOverlayOpensAndCloses) {
  Window w;
  SidebarOverlay* overlay = w.layout->Overlay();
  EXPECT_FALSE(w.layout->IsSidebarVisible());
  EXPECT_FALSE(overlay->isVisible());

  w.layout->toggleSidebar();
  QApplication::processEvents();
  EXPECT_TRUE(overlay->isVisible());
  // The backdrop covers the whole central area; the panel its left 200 units at full height.
  EXPECT_EQ(overlay->geometry(), overlay->parentWidget()->rect());
  EXPECT_EQ(w.layout->GetSidebar()->geometry(), QRect(0, 0, Sidebar::kWidth, overlay->height()));
  EXPECT_TRUE(w.layout->GetHeader()->isVisible());

  // A right click on the backdrop leaves the sidebar open; only the left click closes it, at
  // x=600, well right of the 200-wide panel.
  Click(overlay, Qt::RightButton, QPoint(600, 100));
  EXPECT_TRUE(w.layout->IsSidebarVisible());
  Click(overlay, Qt::LeftButton, QPoint(600, 100));
  EXPECT_FALSE(w.layout->IsSidebarVisible());
  EXPECT_FALSE(overlay->isVisible());

  w.layout->CloseSidebar();  // already closed: nothing happens
  EXPECT_FALSE(w.layout->IsSidebarVisible());
  w.layout->toggleSidebar();
  // Two toggles in a row end closed again.
  w.layout->toggleSidebar();
  EXPECT_FALSE(w.layout->IsSidebarVisible());

  // The footer's menu button toggles it too.
  Click(w.layout->GetFooter()->Hamburger());
  EXPECT_TRUE(w.layout->IsSidebarVisible());
  // A sidebar opened from the footer closes through the same call.
  w.layout->CloseSidebar();
  EXPECT_FALSE(w.layout->IsSidebarVisible());
}

TEST(Footer, ShortcutsFollowThePageKind) {
  Window w;
  Footer* f = w.layout->GetFooter();
  std::vector<std::string> visited;
  w.layout->SetFooterNavigateFunc([&](const std::string& id) { visited.push_back(id); });
  // Device pages get four shortcuts, clicked in order home, dashboard, switches, temperatures.
  w.layout->SetFooterPageKind(Footer::PageKind::Device);
  auto buttons = f->ShortcutButtons();
  ASSERT_EQ(buttons.size(), 4u);
  for (auto* b : buttons)
    Click(b);
  EXPECT_EQ(visited, (std::vector<std::string>{"home", "dashboard", "switches", "temperatures"}));
  EXPECT_TRUE(f->RefreshWrap()->isVisible());

  int actions = 0;
  // Extra actions do not replace the device shortcuts.
  w.layout->UpdateFooterActions(
      {{QStringLiteral("Extra"), QStringLiteral("*"), [&] { ++actions; }}});
  EXPECT_EQ(f->ShortcutButtons().size(), 4u);  // device mode keeps its shortcuts

  Click(f->RefreshButton());  // no refresh action set: nothing happens
  int refreshes = 0;
  w.layout->SetFooterRefreshCallback([&] { ++refreshes; });
  Click(f->RefreshButton());
  EXPECT_EQ(refreshes, 1);

  // General pages keep one shortcut and hide the refresh control.
  w.layout->SetFooterPageKind(Footer::PageKind::General);
  EXPECT_EQ(f->ShortcutButtons().size(), 1u);
  EXPECT_FALSE(f->RefreshWrap()->isVisible());
  w.layout->UpdateFooterActions(
      {{QStringLiteral("Extra"), QStringLiteral("*"), [&] { ++actions; }}});
  ASSERT_EQ(f->ShortcutButtons().size(), 1u);
  // The action's button text is its symbol, a space, then its label.
  EXPECT_EQ(f->ShortcutButtons()[0]->text(), QStringLiteral("* Extra"));
  Click(f->ShortcutButtons()[0]);
  EXPECT_EQ(actions, 1);
}

TEST(Footer, ErrorButtonAndDialog) {
  Window w;
  Footer* f = w.layout->GetFooter();
  velmo::errorlog::ErrorLog log;
  Click(f->ErrorButton());  // no log yet: ignored
  EXPECT_EQ(f->ErrorDialog(), nullptr);

  w.layout->SetFooterErrorLog(&log);
  // An empty log keeps the error indicator hidden even on a device page.
  w.layout->SetFooterPageKind(Footer::PageKind::Device);
  EXPECT_FALSE(f->ErrorWrap()->isVisible());
  // Each Add comes from another thread and is joined at once; the indicator still changes on the
  // UI thread, hence the wait below.
  std::thread([&] { log.Add("errore HTTP 500 da Domoticz"); }).join();  // from a worker
  std::thread([&] { log.Add("context deadline exceeded"); }).join();
  EXPECT_TRUE(QTest::qWaitFor([&] { return f->ErrorWrap()->isVisible(); }));

  w.layout->SetFooterPageKind(Footer::PageKind::General);
  // The indicator depends on the page kind too: hidden on General pages and back on Device while
  // the log still holds errors.
  EXPECT_FALSE(f->ErrorWrap()->isVisible());
  w.layout->SetFooterPageKind(Footer::PageKind::Device);
  EXPECT_TRUE(f->ErrorWrap()->isVisible());

  Click(f->ErrorButton());
  QDialog* d = f->ErrorDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), QStringLiteral("\u26A0  Refresh errors"));
  // Labels are found by object name; messages[0] is the message added last.
  auto messages = d->findChildren<QLabel*>(QStringLiteral("footer.errorMessage"));
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[0]->text(), QStringLiteral("context deadline exceeded"));  // newest first
  auto times = d->findChildren<QLabel*>(QStringLiteral("footer.errorTime"));
  ASSERT_EQ(times.size(), 2);
  // Two digit pairs split by a slash, a space, then three colon-separated pairs.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                  .match(times[0]->text())
                  .hasMatch());
  EXPECT_NE(d->findChild<QPushButton*>(QStringLiteral("footer.errorDismiss")), nullptr);

  Click(d->findChild<QPushButton*>(QStringLiteral("footer.errorClear")));
  // Clear empties the log and closes the dialog; both arrive asynchronously, hence qWaitFor.
  EXPECT_TRUE(QTest::qWaitFor([&] { return f->ErrorDialog() == nullptr; }));
  EXPECT_FALSE(log.HasErrors());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !f->ErrorWrap()->isVisible(); }));

  // An empty log still opens the list, with its Clear button.
  Click(f->ErrorButton());
  ASSERT_NE(f->ErrorDialog(), nullptr);
  EXPECT_TRUE(
      f->ErrorDialog()->findChildren<QLabel*>(QStringLiteral("footer.errorMessage")).isEmpty());
  EXPECT_NE(f->ErrorDialog()->findChild<QPushButton*>(QStringLiteral("footer.errorClear")),
            nullptr);
  // Closed here so the dialog does not outlive the test's window.
  f->ErrorDialog()->close();
}

TEST(ConnectionBanner, SaysWhatIsWrongAndRetries) {
  using State = velmo::core::ConnectionStatus::State;
  QWidget window;
  auto* banner = new ConnectionBanner(&window);
  window.show();
  int retries = 0;
  banner->SetRetryCallback([&] { ++retries; });
  EXPECT_FALSE(banner->isVisible());

  velmo::core::ConnectionStatus status;
  status.state = State::Offline;
  status.providerID = "dz1";
  status.since =
      velmo::core::Instant::FromCivil(2026, 12, 15, 14, 5, 0, velmo::core::TimeZoneKind::Local);
  status.error = velmo::core::Error("errore HTTP 500 da Domoticz");
  banner->SetStatus(status);
  EXPECT_TRUE(banner->isVisible());
  EXPECT_EQ(banner->Text()->text(),
            QStringLiteral("Offline since 14:05: the cards show their last known state\n"
                           "HTTP error 500 from Domoticz"));
  QTest::mouseClick(banner->RetryButton(), Qt::LeftButton);
  EXPECT_EQ(retries, 1);

  status.state = State::LoginRefused;
  // Only the state changes, and the first line changes with it.
  banner->SetStatus(status);
  EXPECT_TRUE(banner->Text()->text().startsWith(
      QStringLiteral("The server refused the user name or password")));

  status.state = State::Online;
  status.error.reset();
  banner->SetStatus(status);
  // Online with no error hides the banner.
  EXPECT_FALSE(banner->isVisible());
}
