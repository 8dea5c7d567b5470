// The bar at the bottom of the window: the sidebar button, centred shortcuts to the main pages,
// and on device pages the refresh button with the red error button beside it while the error
// log holds errors.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "ui/footer_action.h"
#include "ui/page_kind.h"

class QAbstractButton;

class QHBoxLayout;
class QToolButton;

namespace velmo::errorlog {
class ErrorLog;
}

namespace velmo::ui {

class Footer : public QWidget {
  Q_OBJECT
 public:
  using PageKind = ui::PageKind;
  using Action = FooterAction;

  explicit Footer(std::function<void()> toggle, QWidget* parent = nullptr);

  void SetRefreshCallback(std::function<void()> cb) { refreshCallback_ = std::move(cb); }
  void SetNavigateFunc(std::function<void(const std::string&)> fn) { navigateFn_ = std::move(fn); }
  void SetWindow(QWidget* window) { window_ = window; }
  void SetErrorLog(errorlog::ErrorLog* log);
  void SetPageKind(PageKind kind);
  void UpdateActions(const std::vector<Action>& actions);
  // Marks the shortcut of the page on screen, if it has one.
  void SetCurrentPage(const std::string& page);
  // The pages the device pages' footer offers, in order (IDs of the page catalog).
  void SetPages(std::vector<std::string> pages);
  const std::vector<std::string>& Pages() const { return pages_; }

  QToolButton* Hamburger() const { return hamburger_; }
  QToolButton* RefreshButton() const { return refreshBtn_; }
  QToolButton* ErrorButton() const { return errorBtn_; }
  QWidget* RefreshWrap() const { return refreshWrap_; }
  QWidget* ErrorWrap() const { return errorWrap_; }
  // The buttons in the centre row, left to right.
  std::vector<QAbstractButton*> ShortcutButtons() const;
  // The error list dialog while it is open.
  QDialog* ErrorDialog() const { return errorDialog_; }

 public slots:
  void showErrorDialog();

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void clearShortcuts();
  void buildShortcuts(const std::vector<std::string>& pages);
  void updateErrorBtn();

  QToolButton* hamburger_;
  QWidget* shortcutRow_;
  QHBoxLayout* shortcutButtons_;
  QToolButton* refreshBtn_;
  QWidget* refreshWrap_;
  QToolButton* errorBtn_;
  QWidget* errorWrap_;
  std::function<void()> toggleCallback_;
  std::function<void()> refreshCallback_;
  std::function<void(const std::string&)> navigateFn_;
  PageKind currentKind_ = PageKind::General;
  std::string currentPage_;
  std::vector<std::string> pages_{"home", "dashboard", "switches", "temperatures"};
  errorlog::ErrorLog* errorLog_ = nullptr;
  QPointer<QWidget> window_;
  QPointer<QDialog> errorDialog_;
};

}  // namespace velmo::ui
