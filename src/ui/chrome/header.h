// The bar at the top of the window: program name, version and page title on the left; the active
// provider and a button that opens the provider switcher on the right.
#pragma once

#include <QFrame>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QToolButton;

namespace velmo::ui {

struct ProviderEntry {
  std::string ID;
  std::string Name;
  bool IsActive = false;
};

// One row of the switcher pop-up: the active provider sits on the primary colour.
class ProviderItem : public QWidget {
  Q_OBJECT
 public:
  ProviderItem(const ProviderEntry& entry, std::function<void()> onTap, QWidget* parent);
  bool Active() const { return active_; }
  QString Text() const;
  // What a tap, Enter or Space does (a screen reader's press action too).
  void Activate();
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QLabel* label_;
  bool active_;
  std::function<void()> onTap_;
};

class Header : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kAppTitle = "Velmo 0.2 beta";

  explicit Header(QWidget* window, QWidget* parent = nullptr);

  void SetPageTitle(const QString& title);
  // How changes arrive: pushed as they happen ("Live", once the server accepted the socket), or
  // read every few seconds; "Offline" while the server cannot be read; hidden while not known.
  enum class Mode { Hidden, Live, Polling, Offline };
  void SetConnectionMode(Mode mode);
  // A warning the connection's tooltip carries under its mode (a connection that is encrypted
  // but not protected); empty: none.
  void SetConnectionNote(const QString& note);
  QLabel* ConnectionLabel() const { return connectionLabel_; }
  void SetProviderInfo(const QString& activeName, std::vector<ProviderEntry> entries,
                       std::function<void(const std::string&)> onSwitch);

  QString TitleText() const;
  QString ProviderText() const;
  QToolButton* MenuButton() const { return menuButton_; }
  // The open switcher pop-up, if any (for keyboard use and tests).
  QFrame* Popup() const { return popup_; }
  const std::vector<ProviderEntry>& Providers() const { return providers_; }

 public slots:
  void showProviderPopup();

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QWidget* window_;
  QLabel* appTitleLabel_;
  QLabel* providerLabel_;
  QLabel* connectionLabel_;
  Mode mode_ = Mode::Hidden;
  QString connectionNote_;
  QToolButton* menuButton_;
  std::vector<ProviderEntry> providers_;
  std::function<void(const std::string&)> onProviderSwitch_;
  QFrame* popup_ = nullptr;
};

}  // namespace velmo::ui
