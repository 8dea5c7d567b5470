#include "look/announce.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>
#include <QWidget>

#include <mutex>

namespace velmo::look {

namespace {

constexpr auto kName = "a11y.announcer";

QAccessibleInterface* announcerFactory(const QString& className, QObject* object) {
  if (className != QLatin1String("QWidget") || object->objectName() != QLatin1String(kName)) {
    return nullptr;
  }
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
}

}  // namespace

QWidget* Announcer(QWidget* window) {
  return window ? window->findChild<QWidget*>(QLatin1String(kName), Qt::FindDirectChildrenOnly)
                : nullptr;
}

void Announce(QWidget* from, const QString& text) {
  if (from == nullptr || text.isEmpty()) return;
  static std::once_flag once;
  std::call_once(once, [] { QAccessible::installFactory(announcerFactory); });
  // The main window's, also for a dialog's line: a reader says the window a notification
  // shows in first, and a dialog's would bring all its text along.
  QWidget* window = from->window();
  while (QWidget* parent = window->parentWidget())
    window = parent->window();
  QWidget* announcer = Announcer(window);
  if (announcer == nullptr) {
    announcer = new QWidget(window);
    announcer->setObjectName(QLatin1String(kName));
    announcer->setAttribute(Qt::WA_TransparentForMouseEvents);
    announcer->setFocusPolicy(Qt::NoFocus);
    announcer->setGeometry(0, 0, 1, 1);
  }
  announcer->setAccessibleName(text);
  // Shown anew each time, so a line that repeats the last one is spoken too.
  announcer->hide();
  announcer->show();
}

}  // namespace velmo::look
