/*
 * Builds a modal confirmation dialog with a bold question, an optional password field with a hint
 * naming the device, an error line, and Cancel and OK buttons. Saying yes emits confirmed with the
 * typed passcode. Without a passcode field the dialog then closes at once. With one it turns busy
 * and stays open until Finish closes it, or until ShowRetry re-enables input after showing the
 * refusal. While busy, accept and reject return at once, so neither OK, Cancel nor Escape can end
 * the dialog.
 */
#include "components/confirm_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "look/announce.h"
#include "look/error_label.h"
#include "look/importance.h"
#include "look/theme.h"
#include "qt/text.h"
#include "util/format.h"

namespace velmo::components {

using qt::QStr;
using qt::Tr;

ConfirmDialog::ConfirmDialog(QWidget* parent, const QString& question, const QString& deviceName,
                             bool passcode)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("confirmBox"));
  setWindowTitle(Tr("control.confirm.title"));
  setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(this);

  question_ = new QLabel(question, this);
  question_->setObjectName(QStringLiteral("confirmQuestion"));
  question_->setWordWrap(true);
  QFont f = question_->font();
  f.setBold(true);
  // Enlarges the question relative to the inherited size: a 10 pt font becomes 11.5 pt.
  f.setPointSizeF(f.pointSizeF() * 1.15);
  question_->setFont(f);
  layout->addWidget(question_);

  if (passcode) {
    auto* hint = new QLabel(
        QStr(core::Format(i18n::T("confirm.passcode.hint"), qt::StdStr(deviceName))), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    passcode_ = new QLineEdit(this);
    passcode_->setObjectName(QStringLiteral("confirmPasscode"));
    passcode_->setEchoMode(QLineEdit::Password);
    passcode_->setPlaceholderText(Tr("confirm.passcode"));
    passcode_->setAccessibleName(Tr("confirm.passcode"));
    // Ties the hint to the field it describes, so the field is reached through the hint's label.
    hint->setBuddy(passcode_);
    layout->addWidget(passcode_);
  }

  error_ = look::NewErrorLabel("confirmError", this);
  layout->addWidget(error_);

  auto* buttons = new QDialogButtonBox(this);
  cancel_ = buttons->addButton(Tr("confirm.cancel"), QDialogButtonBox::RejectRole);
  cancel_->setObjectName(QStringLiteral("confirmCancel"));
  ok_ = buttons->addButton(Tr("control.confirm.ok"), QDialogButtonBox::AcceptRole);
  ok_->setObjectName(QStringLiteral("confirmOk"));
  look::SetImportance(ok_, look::Importance::Warning);
  connect(buttons, &QDialogButtonBox::accepted, this, &ConfirmDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ConfirmDialog::reject);
  layout->addWidget(buttons);
  // A fixed-size layout makes the dialog resize to its content when the error line is shown or
  // hidden.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  setMinimumWidth(320);
  question_->setMinimumWidth(300);

  // Without a passcode, Enter must not say yes by accident: the safe answer is the default.
  if (passcode_ != nullptr) {
    ok_->setDefault(true);
    passcode_->setFocus();
  } else {
    cancel_->setDefault(true);
    cancel_->setFocus();
  }
}

QString ConfirmDialog::question() const {
  return question_->text();
}

void ConfirmDialog::SetQuestion(const QString& question) {
  question_->setText(question);
}

void ConfirmDialog::SetBusy(bool busy) {
  busy_ = busy;
  ok_->setEnabled(!busy);
  cancel_->setEnabled(!busy);
  if (passcode_ != nullptr) passcode_->setEnabled(!busy);
  // A new try hides the previous refusal while the passcode is out.
  if (busy) error_->hide();
}

void ConfirmDialog::Finish() {
  busy_ = false;
  // Goes straight to the base accept: this class's accept returns early while busy and would not
  // close.
  QDialog::accept();
}

void ConfirmDialog::ShowRetry(const QString& text) {
  // Input is enabled again before the error is shown, since SetBusy(true) would hide it.
  SetBusy(false);
  error_->setText(text);
  error_->show();
  if (passcode_ != nullptr) {
    passcode_->clear();
    passcode_->setFocus();
  }
  look::Announce(error_, text);
}

void ConfirmDialog::accept() {
  if (busy_) return;
  const QString code = passcode_ != nullptr ? passcode_->text() : QString();
  if (passcode_ == nullptr) {
    // Nothing to try: the answer is final.
    emit confirmed(code);
    QDialog::accept();
    return;
  }
  // Busy is set before emitting, so a receiver that calls ShowRetry or Finish during the emit is
  // not overridden afterwards.
  SetBusy(true);
  emit confirmed(code);
}

void ConfirmDialog::reject() {
  if (busy_) return;
  QDialog::reject();
}

}  // namespace velmo::components
