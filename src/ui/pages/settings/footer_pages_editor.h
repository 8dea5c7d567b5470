// Which pages the footer offers and in what order: at first the pages the server has devices
// for, else the user's list. Each change is saved at once, as the Dashboard's room is: the
// footer below shows it while the user is still here.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QCheckBox;
class QListWidget;
class QPushButton;

namespace velmo::qt {
class ConfigStore;
}

namespace velmo::ui {

class FooterPagesEditor final : public QWidget {
  Q_OBJECT

 public:
  explicit FooterPagesEditor(qt::ConfigStore& config, QWidget* parent = nullptr);

  // The chosen pages in order; empty while the choice is automatic.
  std::vector<std::string> Chosen() const;
  bool Automatic() const;
  QListWidget* List() const { return list_; }
  // Moves the current entry one place up (-1) or down (+1).
  void MoveCurrent(int by);

 private:
  void fill(const std::vector<std::string>* chosen);
  void updateButtons();
  void save();

  qt::ConfigStore& config_;
  QCheckBox* automatic_;
  QListWidget* list_;
  QPushButton* up_;
  QPushButton* down_;
  bool filling_ = false;
};

}  // namespace velmo::ui
