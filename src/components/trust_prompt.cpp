#include "components/trust_prompt.h"

#include <QMessageBox>
#include <QPushButton>

#include "i18n/registry.h"
#include "qt/text.h"
#include "util/format.h"

namespace velmo::components {

QMessageBox* AskTrust(const net::CertificateInfo& c, const std::string& host,
                      const std::string& pinned, QWidget* window,
                      std::function<void(const std::string& key)> accept) {
  using i18n::T;
  std::string text;
  if (!c.hostMatches) {
    text = core::Format(T("settings.form.trust.wrong_host"), c.subject, host);
  } else if (!pinned.empty() && pinned != c.publicKeyPin) {
    text = core::Format(T("settings.form.trust.changed"), pinned, c.publicKeyPin, c.subject,
                        c.issuer, c.notBefore, c.notAfter);
  } else {
    text = core::Format(T("settings.form.trust.unknown"), c.subject, c.issuer, c.notBefore,
                        c.notAfter, c.publicKeyPin);
  }
  auto* ask = new QMessageBox(c.hostMatches ? QMessageBox::Question : QMessageBox::Warning,
                              qt::Tr("settings.form.trust.title"), qt::QStr(text),
                              QMessageBox::NoButton, window);
  ask->setObjectName(QStringLiteral("settings.trust"));
  ask->setAttribute(Qt::WA_DeleteOnClose);
  ask->setWindowModality(Qt::WindowModal);
  ask->setTextFormat(Qt::PlainText);
  ask->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (c.hostMatches) {
    auto* yes = ask->addButton(qt::Tr("settings.form.trust.accept"), QMessageBox::AcceptRole);
    yes->setObjectName(QStringLiteral("trust.accept"));
    QObject::connect(yes, &QPushButton::clicked, ask,
                     [accept = std::move(accept), key = c.publicKeyPin] { accept(key); });
    ask->addButton(qt::Tr("settings.form.cancel"), QMessageBox::RejectRole)
        ->setObjectName(QStringLiteral("trust.cancel"));
  } else {
    ask->addButton(QMessageBox::Ok);
  }
  ask->open();
  return ask;
}

}  // namespace velmo::components
