/*
 * Builds and shows the question asked about a server certificate. QuestionText chooses the wording
 * from the certificate, the host and the pinned key. AskTrust wraps that text in a window-modal
 * message box that deletes itself on close, and it passes the certificate's key to the callback
 * when the accept button is clicked. ReviewCertificate first reads the certificate on a worker
 * through qt::RunThenCallback. It then either hands the result to AskTrust or shows a warning box
 * with the read error.
 */
#include "components/trust_prompt.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <optional>

#include "i18n/registry.h"
#include "qt/background.h"
#include "qt/text.h"
#include "util/format.h"

namespace velmo::components {

using i18n::T;

namespace {

std::string QuestionText(const core::ServerCertificate& c, const std::string& host,
                         const std::string& pinned) {
  // A published key gets its own text alone: the host-name and pinned-key checks below are skipped
  // for it.
  if (c.publishedKey) {
    return core::Format(T("settings.form.trust.published"), c.subject, c.notBefore, c.notAfter,
                        c.key);
  }
  // A name it is not made out to comes first: it is what the user must weigh before the rest.
  std::string text;
  if (!c.namesHost) {
    text = core::Format(T("settings.form.trust.other_name"), c.madeOutTo, host) + "\n\n";
  }
  // The change text appears only when a key was pinned before and this one differs. An empty pin,
  // or an equal one, falls to the unknown-certificate text, which also follows the other-name
  // paragraph when both apply.
  if (!pinned.empty() && pinned != c.key) {
    text += core::Format(T("settings.form.trust.changed"), pinned, c.key, c.subject, c.issuer,
                         c.notBefore, c.notAfter);
  } else {
    text += core::Format(T("settings.form.trust.unknown"), c.subject, c.issuer, c.notBefore,
                         c.notAfter, c.key);
  }
  return text;
}

}  // namespace

QMessageBox* AskTrust(const core::ServerCertificate& c, const std::string& host,
                      const std::string& pinned, QWidget* window,
                      std::function<void(const std::string& key)> accept) {
  // The warning icon is used for a published key or a name mismatch; a changed or unknown key
  // alone gets the question icon.
  const bool warn = c.publishedKey || !c.namesHost;
  auto* ask = new QMessageBox(
      warn ? QMessageBox::Warning : QMessageBox::Question, qt::Tr("settings.form.trust.title"),
      qt::QStr(QuestionText(c, host, pinned)), QMessageBox::NoButton, window);
  ask->setObjectName(QStringLiteral("settings.trust"));
  ask->setAttribute(Qt::WA_DeleteOnClose);
  ask->setWindowModality(Qt::WindowModal);
  // Plain text keeps the certificate's fields from being read as markup, and mouse selection lets
  // the user copy the key.
  ask->setTextFormat(Qt::PlainText);
  ask->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* yes = ask->addButton(
      qt::Tr(c.publishedKey ? "settings.form.trust.connect_anyway" : "settings.form.trust.accept"),
      QMessageBox::AcceptRole);
  yes->setObjectName(QStringLiteral("trust.accept"));
  // The lambda owns the callback and its own copy of the key. It is tied to the box, so the
  // connection ends when the box is deleted.
  QObject::connect(yes, &QPushButton::clicked, ask,
                   [accept = std::move(accept), key = c.key] { accept(key); });
  auto* no = ask->addButton(qt::Tr("settings.form.cancel"), QMessageBox::RejectRole);
  no->setObjectName(QStringLiteral("trust.cancel"));
  // What is not protected is never the choice Enter makes.
  if (c.publishedKey) ask->setDefaultButton(no);
  // open() shows the box without blocking, so AskTrust returns while the question is still
  // pending.
  ask->open();
  return ask;
}

void ReviewCertificate(const std::string& host, int port, const std::string& pinned,
                       QWidget* window, std::function<void(const std::string& key)> accept) {
  // Met carries either a certificate or an error text from the worker back to the callback.
  struct Met {
    std::optional<core::ServerCertificate> certificate;
    std::string error;
  };
  qt::RunThenCallback(
      [host, port]() -> Met {
        auto r = core::ReadServerCertificate(host, port);
        // On failure only the error's message is kept, and it later fills the
        // unreadable-certificate text.
        if (!r) return {std::nullopt, r.error().message};
        return {std::move(*r), {}};
      },
      window,
      [window, host, pinned, accept = std::move(accept)](const Met& met) mutable {
        if (met.certificate) {
          AskTrust(*met.certificate, host, pinned, window, std::move(accept));
          return;
        }
        auto* box =
            new QMessageBox(QMessageBox::Warning, qt::Tr("settings.form.trust.title"),
                            qt::QStr(core::Format(T("connection.trust.unreadable"), met.error)),
                            QMessageBox::Ok, window);
        box->setObjectName(QStringLiteral("connection.trust.error"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->setTextFormat(Qt::PlainText);
        box->open();
      });
}

}  // namespace velmo::components
