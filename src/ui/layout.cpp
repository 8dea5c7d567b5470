#include "ui/layout.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "ui/content.h"

namespace velmo::ui {

SidebarOverlay::SidebarOverlay(Sidebar* sidebar, std::function<void()> onBackdropTapped,
                               QWidget* parent)
    : QWidget(parent), sidebar_(sidebar), onTapped_(std::move(onBackdropTapped)) {
  setObjectName(QStringLiteral("sidebarOverlay"));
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
  sidebar_->setGeometry(0, 0, Sidebar::kWidth, height());
}

AppLayout::AppLayout(QWidget* window, QWidget* parent) : QWidget(parent), window_(window) {
  setObjectName(QStringLiteral("appLayout"));
  sidebar_ = new Sidebar();
  header_ = new Header(window, this);
  footer_ = new Footer([this] { toggleSidebar(); }, this);
  banner_ = new ConnectionBanner(this);

  centralHost_ = new QWidget(this);
  centralHost_->setObjectName(QStringLiteral("centralArea"));
  centralArea_ = new QStackedLayout(centralHost_);
  centralArea_->setContentsMargins(0, 0, 0, 0);
  centralArea_->addWidget(NewContentPlaceholder(centralHost_));

  overlay_ = new SidebarOverlay(
      sidebar_, [this] { toggleSidebar(); }, centralHost_);
  overlay_->hide();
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

void AppLayout::AddContent(QWidget* content) {
  if (content && centralArea_->indexOf(content) < 0) centralArea_->addWidget(content);
}

void AppLayout::SetContent(QWidget* content) {
  if (!content) return;
  AddContent(content);
  centralArea_->setCurrentWidget(content);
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
  if (sidebarVisible_) {
    overlay_->setGeometry(centralHost_->rect());
    overlay_->raise();
    overlay_->show();
    // Keyboard users land on the entry nearest the menu button.
    if (auto buttons = sidebar_->findChildren<QWidget*>(); !buttons.isEmpty()) {
      buttons.back()->setFocus();
    }
  } else {
    overlay_->hide();
  }
}

}  // namespace velmo::ui
