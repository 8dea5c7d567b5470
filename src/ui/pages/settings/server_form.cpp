/*
 * Builds a window-modal dialog that edits one backend entry. It has line edits for name, host,
 * port, user and password, and switches for HTTPS, skipping certificate checks and being active.
 * The HTTPS switch drives the port default, whether skipping may be chosen, and which notes and
 * which pin text show. Test runs a connection check on a worker with the values as typed. When the
 * certificate stops that check, the user is asked about the certificate, and an accepted key is
 * stored in pin_ before the test runs again. Save reads the fields through typed(), closes the
 * dialog and then hands that entry to the save action.
 */
#include "ui/pages/settings/server_form.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "backend/connection_check.h"
#include "components/trust_prompt.h"
#include "i18n/error_text.h"
#include "i18n/registry.h"
#include "look/announce.h"
#include "look/importance.h"
#include "look/nav_icons.h"
#include "look/theme.h"
#include "qt/background.h"
#include "qt/text.h"
#include "ui/pages/settings/settings_widgets.h"
#include "util/format.h"

namespace velmo::ui {

using namespace look;
using config::BackendEntry;
using i18n::T;
using qt::QStr;
using qt::StdStr;
using qt::Tr;
using settings::Label;
using settings::ParseWhole;
using settings::Tint;

namespace {

// Maps the login way a successful test reports to its text key. None, and any value the switch
// does not list, reaches the "none" key after the switch.
const char* TestOkKey(core::TestLogin way) {
  switch (way) {
    case core::TestLogin::Basic:
      return "settings.form.test.ok.basic";
    case core::TestLogin::Session:
      return "settings.form.test.ok.session";
    case core::TestLogin::None:
      break;
  }
  return "settings.form.test.ok.none";
}

// What a connection test reports: the text to show, and whether the certificate stopped it.
struct TestOutcome {
  // Already translated and formatted on the worker, so the callback only converts it to a QString.
  std::string text;
  // True only for errors StoppedByCertificate recognises; only then does the callback offer the
  // certificate review.
  bool certificateStopped = false;
};

}  // namespace

// pin_ starts from the existing entry's pinned key, and is empty for a new backend.
ServerForm::ServerForm(const BackendEntry* existing, std::string id, QWidget* window)
    : QDialog(window),
      id_(std::move(id)),
      pin_(existing ? existing->PinnedPublicKey : std::string()) {
  const int pad = CurrentTheme().padding;
  // A stored entry with a username but no password, e.g. Username "admin" and Password "". It
  // switches the password hint and shows the lost-password warning.
  const bool missingPassword =
      existing && !existing->Username.empty() && existing->Password.empty();

  setObjectName(QStringLiteral("settings.form"));
  // The dialog frees itself when closed, so code holding it elsewhere must hold it weakly, as the
  // QPointer in the certificate callback does.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(Tr("settings.form.title"));
  setMinimumWidth(440);

  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(pad * 3, pad * 3, pad * 3, pad * 3);
  box->setSpacing(pad * 2);

  // Each line edit is parented to the dialog and gets its object name and translated placeholder
  // here.
  auto entryField = [this](const char* name, const QString& text, const char* hint) {
    auto* e = new QLineEdit(text, this);
    e->setObjectName(QLatin1String(name));
    e->setPlaceholderText(Tr(hint));
    return e;
  };
  // A new server's name and address are the user's to type: only their hints show.
  name_ = entryField("form.name", existing ? QStr(existing->Name) : QString(),
                     "settings.form.name.hint");
  host_ = entryField("form.host", existing ? QStr(existing->Host) : QString(),
                     "settings.form.host.hint");
  // A new form starts at 8080, the value onSSL swaps with 443.
  port_ =
      entryField("form.port", existing ? QString::number(existing->Port) : QStringLiteral("8080"),
                 "settings.form.port.hint");
  user_ = entryField("form.username", existing ? QStr(existing->Username) : QString(),
                     "settings.form.username.hint");
  password_ = entryField(
      "form.password", existing ? QStr(existing->Password) : QString(),
      missingPassword ? "settings.form.password.missing" : "settings.form.password.hint");
  password_->setEchoMode(QLineEdit::Password);
  port_->setInputMethodHints(Qt::ImhDigitsOnly);
  // Typing takes digits in 1-65535 only; a port set from elsewhere is still checked on use.
  port_->setValidator(new QIntValidator(1, 65535, port_));

  auto* form = new QFormLayout();
  form->setSpacing(pad * 2);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->addRow(Tr("settings.form.name"), name_);
  form->addRow(Tr("settings.form.host"), host_);
  form->addRow(Tr("settings.form.port"), port_);
  form->addRow(Tr("settings.form.username"), user_);
  form->addRow(Tr("settings.form.password"), password_);
  box->addLayout(form);

  // Without a missing password the label gets empty text and is hidden below.
  auto* warning =
      Label(missingPassword ? QStringLiteral("⚠ ") + Tr("settings.form.password.lost_warning")
                            : QString(),
            this, true, true);
  warning->setObjectName(QStringLiteral("form.warning"));
  if (missingPassword) {
    Tint(warning, ColorName::Warning);
  } else {
    warning->hide();
  }
  box->addWidget(warning);

  ssl_ = new QCheckBox(Tr("settings.form.ssl"), this);
  ssl_->setObjectName(QStringLiteral("form.ssl"));
  skip_ = new QCheckBox(Tr("settings.form.skip_tls"), this);
  skip_->setObjectName(QStringLiteral("form.skip_tls"));
  active_ = new QCheckBox(Tr("settings.form.active"), this);
  active_->setObjectName(QStringLiteral("form.active"));
  // Skipping starts disabled. onSSL enables it only while HTTPS is on, and unchecks it when HTTPS
  // goes off, so a plain HTTP entry never carries it.
  skip_->setChecked(existing && existing->SkipTLSVerify);
  skip_->setEnabled(false);
  active_->setChecked(existing ? existing->IsActive : true);
  box->addWidget(ssl_);
  // The session login sends the password's MD5, which over HTTP anyone on the network can read.
  auto* sslNote = Label(Tr("settings.form.ssl.note"), this, true);
  sslNote->setObjectName(QStringLiteral("form.ssl.note"));
  box->addWidget(sslNote);
  box->addWidget(skip_);
  // Beside the switch: what it gives away, and the better way.
  auto* skipWarning =
      Label(QStringLiteral("⚠ ") + Tr("settings.form.skip_tls.warning"), this, true, true);
  skipWarning->setObjectName(QStringLiteral("form.skip_tls.warning"));
  Tint(skipWarning, ColorName::Warning);
  box->addWidget(skipWarning);
  // The server key accepted on first use, kept with the backend.
  pinLabel_ = Label(QString(), this, true);
  pinLabel_->setObjectName(QStringLiteral("form.pin"));
  pinLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->addWidget(pinLabel_);
  box->addWidget(active_);

  // The port changes only while it still holds the other scheme's default or is empty, so a port
  // the user chose survives. Checking HTTPS turns "8080" into "443", but "8443" stays. Unchecking
  // turns "443" back into "8080".
  auto onSSL = [this](bool on) {
    const QString port = port_->text();
    if (on) {
      if (port == QLatin1String("8080") || port.isEmpty()) port_->setText(QStringLiteral("443"));
      skip_->setEnabled(true);
    } else {
      if (port == QLatin1String("443") || port.isEmpty()) port_->setText(QStringLiteral("8080"));
      skip_->setEnabled(false);
      skip_->setChecked(false);
    }
  };
  // setChecked emits toggled before onSSL is connected, so onSSL is called by hand to give an
  // HTTPS entry its enabled skip switch.
  if (existing && existing->SSL) {
    ssl_->setChecked(true);
    onSSL(true);
  }
  connect(ssl_, &QCheckBox::toggled, this, onSSL);
  // The MD5 note shows only while HTTPS is off, and follows the switch from here on.
  sslNote->setHidden(ssl_->isChecked());
  connect(ssl_, &QCheckBox::toggled, sslNote, &QWidget::setHidden);
  // The skip warning shows only while skipping is checked.
  skipWarning->setHidden(!skip_->isChecked());
  connect(skip_, &QCheckBox::toggled, skipWarning, &QWidget::setVisible);
  // The pin text depends on both pin_ and the HTTPS switch, so it is redrawn now and on every
  // toggle.
  showPin();
  connect(ssl_, &QCheckBox::toggled, pinLabel_, [this] { showPin(); });

  auto* testRow = new QWidget(this);
  auto* tr = new QHBoxLayout(testRow);
  tr->setContentsMargins(0, 0, 0, 0);
  tr->setSpacing(pad * 2);
  test_ = new QPushButton(ThemeIcon("computer"), Tr("settings.form.test"), testRow);
  test_->setObjectName(QStringLiteral("form.test"));
  tr->addWidget(test_, 0, Qt::AlignTop);
  tr->addStretch(1);
  box->addWidget(testRow);
  // The outcome gets the form's whole width under the button, with room for a summary and its
  // detail kept from the start: a long error never squeezes the fields above it.
  result_ = Label(QString(), this, true);
  result_->setObjectName(QStringLiteral("form.result"));
  result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  result_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Four lines of height are reserved up front, so a result arriving later does not shift the
  // layout.
  result_->setMinimumHeight(result_->fontMetrics().lineSpacing() * 4);
  box->addWidget(result_);
  box->addStretch(1);
  // result_ is the context object, so the connection goes away with the label.
  connect(test_, &QPushButton::clicked, result_, [this] { runTest(); });

  auto* buttons = new QDialogButtonBox(this);
  auto* cancel = buttons->addButton(Tr("settings.form.cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("form.cancel"));
  cancel->setIcon(ThemeIcon("cancel"));
  auto* save = buttons->addButton(Tr("settings.form.save"), QDialogButtonBox::AcceptRole);
  save->setObjectName(QStringLiteral("form.save"));
  save->setIcon(ThemeIcon("confirm", Importance::High));
  save->setDefault(true);
  SetImportance(save, Importance::High);
  box->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The entry is read from the fields before accept() closes the dialog, and onSave_ receives that
  // copy.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    const BackendEntry entry = typed();
    accept();
    if (onSave_) onSave_(entry);
  });
}

// The pin is judged as if it were used over verified HTTPS, so only the key itself decides whether
// it counts as Published.
void ServerForm::showPin() {
  // A key whose private half is public is never called trusted: the form says what it is.
  const bool published = core::ProtectionOf(true, false, pin_) == core::Protection::Published;
  // core::Format puts pin_ into the chosen translated text.
  pinLabel_->setText(QStr(core::Format(
      T(published ? "settings.form.trust.not_protected" : "settings.form.trust.pinned"), pin_)));
  // Warning colour only for a published key; otherwise no colour is passed.
  Tint(pinLabel_, published ? std::optional(ColorName::Warning) : std::nullopt);
  // Hidden when there is no pin, or while HTTPS is off (typed() drops the pin then).
  pinLabel_->setHidden(pin_.empty() || !ssl_->isChecked());
}

void ServerForm::runTest() {
  // A result is spoken without moving the focus from the Test button.
  auto announce = [this](const QString& text) {
    result_->setText(text);
    QAccessibleEvent event(result_, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
    look::Announce(result_, text);
  };
  // ParseWhole yields nothing for text it cannot read as a whole number, and then the test does
  // not start.
  const auto port = ParseWhole(port_->text());
  if (!port) {
    announce(Tr("settings.form.port.invalid"));
    return;
  }
  // The "testing" text is set without the announcement; only the outcome is announced.
  result_->setText(Tr("settings.form.testing"));
  // A snapshot of the fields and pin_ is captured by value, so the worker never reads the widgets.
  core::ServerSettings server{.host = StdStr(host_->text()),
                              .port = *port,
                              .username = StdStr(user_->text()),
                              .password = StdStr(password_->text()),
                              .ssl = ssl_->isChecked(),
                              .skipVerify = skip_->isChecked(),
                              .pinnedKey = pin_};
  // The worker hands back the text to show (GCC misreads an expected<enum> carried across).
  qt::RunThenCallback(
      [server]() -> TestOutcome {
        // Runs off the UI thread and gives up after kConnectionTestTimeoutSec seconds.
        auto r = core::TestConnection(server, std::chrono::seconds(kConnectionTestTimeoutSec));
        // On success r holds the login way that worked, and TestOkKey picks its text.
        if (r) return {T(TestOkKey(*r)), false};
        // The user-facing error text is given whether the test ran without HTTPS.
        return {
            core::Format(T("settings.form.test.fail"), i18n::UserErrorText(r.error(), !server.ssl)),
            core::StoppedByCertificate(r.error())};
      },
      result_,
      [this, announce, server](const TestOutcome& o) {
        announce(QStr(o.text));
        // Any other failure ends with its text shown.
        if (!o.certificateStopped) return;
        // Shown once and asked: accepted, the key is kept and the test runs again with it.
        components::ReviewCertificate(server.host, server.port, server.pinnedKey, this,
                                      [self = QPointer<ServerForm>(this)](const std::string& key) {
                                        if (!self) return;
                                        self->pin_ = key;
                                        self->showPin();
                                        // click() reruns runTest through the button's clicked
                                        // connection, now with the new pin_.
                                        self->test_->click();
                                      });
      });
}

// Builds the entry from the widgets. ID, type, Enabled and a timeout of 10 are set by the form,
// not by the user.
BackendEntry ServerForm::typed() const {
  const bool ssl = ssl_->isChecked();
  BackendEntry entry;
  entry.ID = id_;
  entry.Name = StdStr(name_->text());
  entry.Type = config::kBackendTypeDomoticz;
  entry.Enabled = true;
  entry.IsActive = active_->isChecked();
  entry.Host = StdStr(host_->text());
  // An empty or unreadable port falls back to 8080.
  entry.Port = ParseWhole(port_->text()).value_or(8080);
  entry.Username = StdStr(user_->text());
  // An empty field gives an empty password here; the page's save decides whether the stored one is
  // kept.
  entry.Password = StdStr(password_->text());
  entry.SSL = ssl;
  entry.SkipTLSVerify = skip_->isChecked();
  // A pin is kept only with HTTPS.
  entry.PinnedPublicKey = ssl ? pin_ : std::string();
  entry.Timeout = 10;
  return entry;
}

}  // namespace velmo::ui
