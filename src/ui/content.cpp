/*
 * Builds the centred label that the central stack shows as its first page, before any real page is
 * added.
 */
#include "ui/content.h"

#include <QLabel>

namespace velmo::ui {

QWidget* NewContentPlaceholder(QWidget* parent) {
  auto* label = new QLabel(
      QStringLiteral("Contenuto principale - qui andranno i componenti specifici di ogni pagina"),
      parent);
  label->setObjectName(QStringLiteral("contentPlaceholder"));
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace velmo::ui
