// The frame of the main window: header on top, footer at the bottom, the shown page in between,
// and the slide-in sidebar with a dimmed backdrop over the central area.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "ui/chrome/connection_banner.h"
#include "ui/chrome/footer.h"
#include "ui/chrome/header.h"
#include "ui/chrome/sidebar.h"

class QStackedLayout;

namespace velmo::errorlog {
class ErrorLog;
}

namespace velmo::ui {

using HeaderProviderEntry = ProviderEntry;

// Backdrop and menu panel; lies over the central area while the menu is open.
class SidebarOverlay : public QWidget {
  Q_OBJECT
 public:
  SidebarOverlay(Sidebar* sidebar, std::function<void()> onBackdropTapped, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  Sidebar* sidebar_;
  std::function<void()> onTapped_;
};

class AppLayout : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kBackdropAlpha = 60;

  explicit AppLayout(QWidget* window, QWidget* parent = nullptr);

  // Takes a page's content into the central area without showing it.
  void AddContent(QWidget* content);
  void SetContent(QWidget* content);
  QWidget* Content() const;
  void SetHeaderTitle(const QString& title) { header_->SetPageTitle(title); }
  void SetHeaderProviderInfo(const QString& activeName,
                             const std::vector<HeaderProviderEntry>& entries,
                             std::function<void(const std::string&)> onSwitch);
  void SetMenuItems(const std::vector<MenuItem>& items);
  void UpdateFooterActions(const std::vector<FooterAction>& actions);
  void SetFooterPageKind(Footer::PageKind kind) { footer_->SetPageKind(kind); }
  // The page on screen, marked in the footer and the menu.
  void SetCurrentPage(const std::string& page) {
    footer_->SetCurrentPage(page);
    sidebar_->SetCurrentPage(page);
  }
  void SetFooterRefreshCallback(std::function<void()> cb) {
    footer_->SetRefreshCallback(std::move(cb));
  }
  void SetFooterErrorLog(errorlog::ErrorLog* log);
  void SetFooterNavigateFunc(std::function<void(const std::string&)> fn) {
    footer_->SetNavigateFunc(std::move(fn));
  }

  // The band under the header that tells of an outage; Retry calls `retry`.
  void SetConnectionStatus(const core::ConnectionStatus& status) { banner_->SetStatus(status); }
  void SetRetryCallback(std::function<void()> retry) {
    banner_->SetRetryCallback(std::move(retry));
  }
  void SetTrustCallback(std::function<void(const std::string&)> trust) {
    banner_->SetTrustCallback(std::move(trust));
  }

  void toggleSidebar();
  void CloseSidebar();
  bool IsSidebarVisible() const { return sidebarVisible_; }

  Header* GetHeader() const { return header_; }
  Footer* GetFooter() const { return footer_; }
  ConnectionBanner* GetConnectionBanner() const { return banner_; }
  Sidebar* GetSidebar() const { return sidebar_; }
  SidebarOverlay* Overlay() const { return overlay_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void Rebuild();

  QWidget* window_;
  Sidebar* sidebar_;
  Header* header_;
  Footer* footer_;
  ConnectionBanner* banner_;
  QWidget* centralHost_;
  QStackedLayout* centralArea_;
  QPointer<QWidget> returnFocus_;  // focus before the menu opened
  SidebarOverlay* overlay_;
  bool sidebarVisible_ = false;
};

}  // namespace velmo::ui
