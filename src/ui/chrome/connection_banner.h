// A slim band under the header that says when the server cannot be read: offline since when,
// or that it refused the login, with a Retry button, and a way to review a certificate that
// stopped the connection. Hidden while the server answers.
#pragma once

#include <QFrame>

#include <functional>
#include <optional>

#include "backend/service.h"

class QLabel;
class QPushButton;

namespace velmo::ui {

class ConnectionBanner : public QFrame {
  Q_OBJECT
 public:
  explicit ConnectionBanner(QWidget* parent = nullptr);

  void SetStatus(const core::ConnectionStatus& status);
  // The cards show a list remembered from an earlier run, current as of this time (none: live).
  void SetRemembered(std::optional<core::Instant> asOf);
  void SetRetryCallback(std::function<void()> retry) { retry_ = std::move(retry); }
  // Called with the provider's id when the user asks to see a certificate that stopped it.
  void SetTrustCallback(std::function<void(const std::string&)> trust) {
    trust_ = std::move(trust);
  }

  QLabel* Text() const { return text_; }
  QPushButton* RetryButton() const { return retryButton_; }
  QPushButton* TrustButton() const { return trustButton_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QLabel* text_;
  QPushButton* retryButton_;
  QPushButton* trustButton_;
  std::function<void()> retry_;
  std::function<void(const std::string&)> trust_;
  core::ConnectionStatus status_;
  std::optional<core::Instant> asOf_;
};

}  // namespace velmo::ui
