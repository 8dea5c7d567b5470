// The slide-in navigation menu: labelled buttons stacked from the bottom of a 200-unit panel,
// with a soft shadow along its right edge. It only draws the entries and reports taps; the main
// layout shows and hides it.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace velmo::ui {

struct MenuItem {
  QString Label;
  std::string Icon;  // a name for look::navicons::resolveIcon
  std::function<void()> OnTapped;
  std::string Page{};  // the page it opens, marked while that page is shown
};

class Sidebar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 200;
  static constexpr int kShadowWidth = 6;

  explicit Sidebar(QWidget* parent = nullptr);

  void SetMenuItems(std::vector<MenuItem> items);
  void SetToggleCallback(std::function<void()> toggle) { toggleCallback_ = std::move(toggle); }
  // Marks the entry of the page on screen (checked, and filled with the selection colour).
  void SetCurrentPage(const std::string& page);

 protected:
  void paintEvent(QPaintEvent* e) override;
  // The transparent area above the buttons belongs to the backdrop: a tap there closes the menu.
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void rebuildMenuButtons();

  QVBoxLayout* menuBox_ = nullptr;
  std::string currentPage_;
  std::vector<MenuItem> menuItems_;
  std::function<void()> toggleCallback_;
};

}  // namespace velmo::ui
