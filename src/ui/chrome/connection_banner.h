// A slim band under the header that says when the server cannot be read: offline since when,
// or that it refused the login, with a Retry button. Hidden while the server answers.
#pragma once

#include <QFrame>

#include <functional>

#include "backend/service.h"

class QLabel;
class QPushButton;

namespace velmo::ui {

class ConnectionBanner : public QFrame {
  Q_OBJECT
 public:
  explicit ConnectionBanner(QWidget* parent = nullptr);

  void SetStatus(const core::ConnectionStatus& status);
  void SetRetryCallback(std::function<void()> retry) { retry_ = std::move(retry); }

  QLabel* Text() const { return text_; }
  QPushButton* RetryButton() const { return retryButton_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QLabel* text_;
  QPushButton* retryButton_;
  std::function<void()> retry_;
  core::ConnectionStatus status_;
};

}  // namespace velmo::ui
