/*
 * Builds a hidden, word-wrapped label under `parent` whose text takes the theme's error colour as
 * it stands when the label is made.
 */
#include "look/error_label.h"

#include <QLabel>

#include "look/theme.h"

namespace velmo::look {

QLabel* NewErrorLabel(const char* objectName, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(objectName));
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeColor(ColorName::Error).name()));
  label->hide();
  return label;
}

}  // namespace velmo::look
