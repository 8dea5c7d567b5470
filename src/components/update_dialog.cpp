/*
 * Builds and shows, without blocking, the dialog that announces a newer version. The dialog stacks
 * a bold version-and-date line and an optional scrolling changelog above a row of two equal
 * buttons. Close rejects the dialog. Open starts the translated download URL in the desktop
 * browser and then accepts the dialog. The dialog is sized to a fixed width and a height computed
 * for that width.
 */
#include "components/update_dialog.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "i18n/registry.h"
#include "look/importance.h"
#include "look/theme.h"
#include "qt/text.h"
#include "util/format.h"

namespace velmo::components {

using qt::QStr;

using i18n::T;

QPointer<QDialog> ShowUpdateDialog(const update::Info& info, QWidget* window) {
  auto* dialog = new QDialog(window);
  dialog->setObjectName(QStringLiteral("update.dialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // With no parent window to be modal over, the dialog blocks the whole application instead.
  dialog->setWindowModality(window != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  dialog->setWindowTitle(QStr(T("update.title")));

  const int pad = look::CurrentTheme().padding;
  auto* box = new QVBoxLayout(dialog);
  // The outer margins and spacing are twice the theme's padding, while the button row uses a
  // single padding.
  box->setContentsMargins(pad * 2, pad * 2, pad * 2, pad * 2);
  box->setSpacing(pad * 2);

  auto* line = new QLabel(
      QStr(core::Format(T("update.version_line"), info.Version, info.ReleaseDate)), dialog);
  line->setObjectName(QStringLiteral("update.version"));
  line->setAlignment(Qt::AlignCenter);
  line->setWordWrap(true);
  QFont bold = line->font();
  bold.setBold(true);
  line->setFont(bold);
  box->addWidget(line);

  // An empty changelog leaves out the scroll area, so the dialog shrinks to the version line and
  // the buttons.
  if (!info.Changelog.empty()) {
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("update.changelog"));
    scroll->setAccessibleName(QStr(T("update.title")));
    scroll->setWidgetResizable(true);
    // The horizontal scroll bar is turned off and the widget is resizable, so the label follows
    // the area's width and wraps rather than scrolling sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumSize(280, 120);
    auto* text = new QLabel(QStr(info.Changelog), scroll);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    text->setTextFormat(Qt::PlainText);  // the server's text, never markup
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setContentsMargins(pad, pad, pad, pad);
    scroll->setWidget(text);
    // A stretch of 1 gives the changelog any extra height when the dialog grows.
    box->addWidget(scroll, 1);
  }

  auto* buttons = new QGridLayout();
  buttons->setSpacing(pad);
  auto* close = new QPushButton(QStr(T("update.btn.close")), dialog);
  close->setObjectName(QStringLiteral("update.close"));
  auto* open = new QPushButton(QStr(T("update.btn.open")), dialog);
  open->setObjectName(QStringLiteral("update.open"));
  open->setDefault(true);
  look::SetImportance(open, look::Importance::High);
  buttons->addWidget(close, 0, 0);
  buttons->addWidget(open, 0, 1);
  // Equal column stretch keeps the two buttons the same width.
  buttons->setColumnStretch(0, 1);
  buttons->setColumnStretch(1, 1);
  box->addLayout(buttons);

  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(open, &QPushButton::clicked, dialog, [dialog] {
    // The URL comes from the translation, so each language can point to its own page. An invalid
    // URL opens nothing, yet the dialog still closes as accepted.
    const QUrl url(QStr(T("update.download.url")), QUrl::StrictMode);
    if (url.isValid()) QDesktopServices::openUrl(url);
    dialog->accept();
  });

  // When the layout's height depends on its width, as with wrapping labels, the height is computed
  // for 320 pixels; a non-positive result, or -1 when there is no such dependence, falls back to
  // the size hint's height.
  const int forWidth = box->hasHeightForWidth() ? box->totalHeightForWidth(kUpdateDialogWidth) : -1;
  dialog->resize(kUpdateDialogWidth, forWidth > 0 ? forWidth : dialog->sizeHint().height());
  dialog->show();
  // The QPointer reads null once the dialog has closed and deleted itself.
  return dialog;
}

}  // namespace velmo::components
