/*
 * Arranges the window as a column: header, connection banner, central stack and footer, with the
 * sidebar inside an overlay over the central area. The overlay is a child of centralHost_ and is
 * resized by AppLayout's event filter whenever the host resizes. Footer, backdrop and sidebar all
 * call toggleSidebar, which flips sidebarVisible_ and runs Rebuild. Rebuild either shows the
 * overlay, disables what it covers and focuses the menu, or hides it, re-enables pages and
 * restores focus. focusNextPrevChild orders Tab by screen region.
 */
#include "ui/layout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/content.h"

namespace velmo::ui {

SidebarOverlay::SidebarOverlay(Sidebar* sidebar, std::function<void()> onBackdropTapped,
                               QWidget* parent)
    : QWidget(parent), sidebar_(sidebar), onTapped_(std::move(onBackdropTapped)) {
  setObjectName(QStringLiteral("sidebarOverlay"));
  // Reparenting ties the sidebar's visibility and stacking to the overlay.
  sidebar_->setParent(this);
}

void SidebarOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, AppLayout::kBackdropAlpha));
}

void SidebarOverlay::mousePressEvent(QMouseEvent* e) {
  // Only a primary tap on the backdrop closes the menu.
  if (e->button() == Qt::LeftButton && onTapped_) onTapped_();
}

void SidebarOverlay::resizeEvent(QResizeEvent*) {
  // The sidebar is pinned to the left edge at full overlay height, with its fixed width.
  sidebar_->setGeometry(0, 0, Sidebar::kWidth, height());
}

AppLayout::AppLayout(QWidget* window, QWidget* parent) : QWidget(parent), window_(window) {
  setObjectName(QStringLiteral("appLayout"));
  // Created without a parent; the overlay adopts it below.
  sidebar_ = new Sidebar();
  header_ = new Header(window, this);
  footer_ = new Footer([this] { toggleSidebar(); }, this);
  banner_ = new ConnectionBanner(this);

  centralHost_ = new QWidget(this);
  centralHost_->setObjectName(QStringLiteral("centralArea"));
  centralArea_ = new QStackedLayout(centralHost_);
  centralArea_->setContentsMargins(0, 0, 0, 0);
  // The placeholder stays current until SetContent picks another page.
  centralArea_->addWidget(NewContentPlaceholder(centralHost_));

  overlay_ = new SidebarOverlay(
      sidebar_, [this] { toggleSidebar(); }, centralHost_);
  overlay_->hide();
  // The overlay is no layout item, so it follows the host's size through this filter.
  centralHost_->installEventFilter(this);

  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(0);
  main->addWidget(header_);
  main->addWidget(banner_);
  main->addWidget(centralHost_, 1);
  main->addWidget(footer_);

  sidebar_->SetToggleCallback([this] { toggleSidebar(); });
}

bool AppLayout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == centralHost_ && event->type() == QEvent::Resize) {
    overlay_->setGeometry(centralHost_->rect());
  }
  return QWidget::eventFilter(watched, event);
}

// Tab follows the screen, whatever order the widgets were made in: header, band, page, footer
// (its row left to right); with the menu open, the menu alone.
bool AppLayout::focusNextPrevChild(bool next) {
  const std::vector<QWidget*> regions =
      sidebarVisible_ ? std::vector<QWidget*>{sidebar_}
                      : std::vector<QWidget*>{header_, banner_, Content(), footer_};
  QWidget* top = window();
  QList<QWidget*> stops;
  for (QWidget* region : regions) {
    if (region == nullptr || !region->isVisible()) continue;
    QList<QWidget*> in;
    // Walks the window's whole focus chain once per region, keeping widgets that take Tab, have no
    // focus proxy, and are visible, enabled and inside the region; disabled regions contribute
    // nothing.
    for (QWidget* w = top->nextInFocusChain(); w != top; w = w->nextInFocusChain()) {
      if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->focusProxy() == nullptr &&
          w->isVisible() && w->isEnabled() && region->isAncestorOf(w)) {
        in << w;
      }
    }
    if (region == footer_) {
      // Footer stops are sorted left to right; the sort is stable, so widgets at the same x keep
      // their chain order.
      std::ranges::stable_sort(in, {},
                               [this](QWidget* w) { return w->mapTo(footer_, QPoint()).x(); });
    }
    stops += in;
  }
  if (stops.isEmpty()) return QWidget::focusNextPrevChild(next);
  QWidget* focus = QApplication::focusWidget();
  qsizetype at = -1;
  for (qsizetype i = 0; i < stops.size() && at < 0; ++i) {
    // The first stop that is the focus widget or contains it wins.
    if (stops[i] == focus || stops[i]->isAncestorOf(focus)) at = i;
  }
  const qsizetype n = stops.size();
  // Wraps around: with 5 stops, forward from index 4 goes to 0 and backward from 0 goes to 4;
  // focus outside all stops starts at the first or last stop.
  const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
  stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void AppLayout::AddContent(QWidget* content) {
  // Null widgets and widgets already in the stack are ignored.
  if (content && centralArea_->indexOf(content) < 0) centralArea_->addWidget(content);
}

void AppLayout::SetContent(QWidget* content) {
  if (!content) return;
  AddContent(content);
  centralArea_->setCurrentWidget(content);
  // A newly added page would stack above the overlay, so the overlay is raised again.
  overlay_->raise();
}

QWidget* AppLayout::Content() const {
  return centralArea_->currentWidget();
}

void AppLayout::SetHeaderProviderInfo(const QString& activeName,
                                      const std::vector<HeaderProviderEntry>& entries,
                                      std::function<void(const std::string&)> onSwitch) {
  header_->SetProviderInfo(activeName, entries, std::move(onSwitch));
}

void AppLayout::SetMenuItems(const std::vector<MenuItem>& items) {
  sidebar_->SetMenuItems(items);
}

void AppLayout::UpdateFooterActions(const std::vector<FooterAction>& actions) {
  footer_->UpdateActions(actions);
}

void AppLayout::SetFooterErrorLog(errorlog::ErrorLog* log) {
  // The footer receives the window before the log.
  footer_->SetWindow(window_);
  footer_->SetErrorLog(log);
}

void AppLayout::toggleSidebar() {
  sidebarVisible_ = !sidebarVisible_;
  Rebuild();
}

void AppLayout::CloseSidebar() {
  if (!sidebarVisible_) return;
  sidebarVisible_ = false;
  Rebuild();
}

void AppLayout::Rebuild() {
  // What the menu covers leaves the Tab chain while it is open; focus comes back where it was.
  if (sidebarVisible_) {
    QWidget* covered = Content();
    // Focus is saved before anything is disabled, since disabling moves focus elsewhere.
    returnFocus_ = QApplication::focusWidget();
    overlay_->setGeometry(centralHost_->rect());
    overlay_->raise();
    overlay_->show();
    // Only the visible page is disabled; closing re-enables every page in case an entry switched
    // pages.
    if (covered) covered->setEnabled(false);
    header_->setEnabled(false);
    // Keyboard users land on the current page's entry, else the one nearest the menu button.
    const auto buttons = sidebar_->findChildren<QAbstractButton*>();
    // With no checked entry, the last button found is used; a checked button overrides it.
    QAbstractButton* target = buttons.isEmpty() ? nullptr : buttons.back();
    for (QAbstractButton* b : buttons) {
      if (b->isChecked()) target = b;
    }
    if (target) target->setFocus(Qt::PopupFocusReason);
  } else {
    overlay_->hide();
    // An entry may have changed the page while the menu was open: every page comes back.
    for (int i = 0; i < centralArea_->count(); ++i) {
      if (QWidget* w = centralArea_->widget(i)) w->setEnabled(true);
    }
    header_->setEnabled(true);
    // Focus goes back only to a widget that is still enabled and visible.
    if (returnFocus_ && returnFocus_->isEnabled() && returnFocus_->isVisible()) {
      returnFocus_->setFocus(Qt::PopupFocusReason);
    }
    returnFocus_ = nullptr;
  }
}

}  // namespace velmo::ui
