/*
 * Shows connection trouble in a band. SetStatus keeps the last status and picks the text and
 * buttons from its state. SetRemembered stores the time of a remembered list and re-applies the
 * kept status, so both facts show together. Retry shows only for Offline and LoginRefused; any
 * other state shows the "as of" line alone when a remembered time is set, and hides the band
 * otherwise.
 */
#include "ui/chrome/connection_banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <cstdio>

#include "backend/connection_check.h"
#include "i18n/error_text.h"
#include "i18n/registry.h"
#include "look/importance.h"
#include "look/theme.h"
#include "qt/text.h"
#include "util/format.h"

namespace velmo::ui {

using State = core::ConnectionStatus::State;

ConnectionBanner::ConnectionBanner(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("connectionBanner"));
  setAccessibleName(qt::Tr("connection.banner"));
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("connectionBanner.text"));
  text_->setWordWrap(true);
  text_->setTextFormat(Qt::PlainText);
  retryButton_ = new QPushButton(qt::Tr("connection.retry"), this);
  retryButton_->setObjectName(QStringLiteral("connectionBanner.retry"));
  look::SetImportance(retryButton_, look::Importance::Warning);
  connect(retryButton_, &QPushButton::clicked, this, [this] {
    // Without a callback, the click does nothing.
    if (retry_) retry_();
  });
  trustButton_ = new QPushButton(qt::Tr("connection.trust"), this);
  trustButton_->setObjectName(QStringLiteral("connectionBanner.trust"));
  connect(trustButton_, &QPushButton::clicked, this, [this] {
    // Passes the provider ID of the status in force at the moment of the click.
    if (trust_) trust_(status_.providerID);
  });
  const int pad = look::CurrentTheme().padding;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(pad * 2, pad / 2, pad * 2, pad / 2);  // aligned with the header
  row->addWidget(text_, 1);
  row->addWidget(trustButton_, 0, Qt::AlignVCenter);
  row->addWidget(retryButton_, 0, Qt::AlignVCenter);
  // Hidden until a status or a remembered time calls for it.
  hide();
}

namespace {

// Formats the civil hour and minute with two digits each, so hour 9 and minute 5 give "09:05".
// Eight chars hold the five-character text and its terminator.
std::string HourMinute(const core::Instant& t) {
  const core::CivilTime at = t.Civil();
  char hhmm[8];
  std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", at.hour, at.minute);
  return hhmm;
}

}  // namespace

void ConnectionBanner::SetRemembered(std::optional<core::Instant> asOf) {
  asOf_ = asOf;
  // Re-applied with the kept status so the text picks up the new time; before any SetStatus this
  // is the default-constructed status.
  SetStatus(status_);
}

void ConnectionBanner::SetStatus(const core::ConnectionStatus& status) {
  status_ = status;
  // Every other state counts as the server answering.
  if (status.state != State::Offline && status.state != State::LoginRefused) {
    if (!asOf_) {
      hide();
      return;
    }
    // Started from the last known state: said until the server's answer replaces it.
    trustButton_->hide();
    retryButton_->hide();
    text_->setText(qt::QStr(core::Format(i18n::T("connection.as_of"), HourMinute(*asOf_))));
    show();
    return;
  }
  // The trust button's visibility is decided further down, from the error.
  retryButton_->show();
  std::string text;
  if (status.state == State::LoginRefused) {
    text = i18n::T("connection.login_refused");
  } else {
    // The time the connection has been down since goes into the offline text as HH:MM.
    const core::CivilTime at = status.since.Civil();
    char hhmm[8];
    std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", at.hour, at.minute);
    text = core::Format(i18n::T("connection.offline"), std::string(hhmm));
  }
  if (asOf_) {
    text += "\n";
    text += core::Format(i18n::T("connection.as_of"), HourMinute(*asOf_));
  }
  if (status.error) {
    text += "\n";
    // A refused login shows only the detail of the error's message; other errors show the user
    // text built from the whole error.
    text += status.state == State::LoginRefused ? i18n::ErrorDetail(status.error->message)
                                                : i18n::UserErrorText(*status.error);
  }
  // A certificate the system does not trust, or a key other than the pinned one: the user may
  // look at it and decide, as in the connection test.
  trustButton_->setVisible(status.error && core::StoppedByCertificate(*status.error));
  text_->setText(qt::QStr(text));
  show();
}

void ConnectionBanner::paintEvent(QPaintEvent* e) {
  // A soft band of the warning colour, drawn from the theme in force: present, not an alarm.
  QPainter painter(this);
  QColor band = look::ThemeColor(look::ColorName::Warning);
  // At 22% opacity.
  band.setAlphaF(0.22F);
  painter.fillRect(rect(), band);
  // The frame's own drawing goes over the band.
  QFrame::paintEvent(e);
}

}  // namespace velmo::ui
