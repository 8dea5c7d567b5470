/*
 * Sends notices to the freedesktop notification service over D-Bus without blocking, and turns a
 * click on one back into its device. The constructor subscribes to the service's click and close
 * signals and asks for its capabilities once. Show sends Notify and, when the reply comes, records
 * the returned id in shown_ with the device. A later click carrying such an id reports the device
 * through activated(), and a close forgets the id.
 */
#include "qt/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

#include "util/log.h"

namespace velmo::qt {

namespace {
// Critical: the service keeps the notice until the user dismisses it.
constexpr uchar kUrgencyCritical = 2;
}  // namespace

DBusNotifier::DBusNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), openLabel_(QStringLiteral("Open")) {
  const QString service = QString::fromLatin1(kService);
  const QString path = QString::fromLatin1(kPath);
  const QString iface = QString::fromLatin1(kInterface);
  bus_.connect(service, path, iface, QStringLiteral("ActionInvoked"), this,
               SLOT(onActionInvoked(uint, QString)));
  bus_.connect(service, path, iface, QStringLiteral("NotificationClosed"), this,
               SLOT(onClosed(uint, uint)));
  if (!bus_.isConnected()) return;
  auto* caps =
      new QDBusPendingCallWatcher(bus_.asyncCall(QDBusMessage::createMethodCall(
                                      service, path, iface, QStringLiteral("GetCapabilities"))),
                                  this);
  connect(caps, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    QDBusPendingReply<QStringList> reply = *w;
    // Until this reply arrives bodyMarkup_ stays false, so notices shown before it go out
    // unescaped.
    if (!reply.isError()) bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
  });
}

void DBusNotifier::Show(const Notice& notice) {
  if (!bus_.isConnected()) {
    // warned_ is shared with failed Notify replies, so only the first failure of either kind is
    // logged.
    if (!warned_) core::LogLine("Notifiche desktop non disponibili: nessun bus di sessione");
    warned_ = true;
    return;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                     QString::fromLatin1(kInterface), QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(kUrgencyCritical));
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("com.velmo.app"));
  hints.insert(QStringLiteral("category"), QStringLiteral("device"));
  // "default" is the click on the notice itself.
  const QStringList actions{QStringLiteral("default"), openLabel_};
  // Notify's arguments in order: application name, 0 to ask for a new notice rather than replace
  // one, icon, summary, body, action key/label pairs, hints, and -1 for the service's own timeout.
  call << QStringLiteral("Velmo") << uint{0} << QStringLiteral("com.velmo.app") << notice.title
       << (bodyMarkup_ ? notice.body.toHtmlEscaped() : notice.body) << actions << hints << int{-1};

  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  QPointer<DBusNotifier> self(this);
  connect(
      watcher, &QDBusPendingCallWatcher::finished, this,
      [self, deviceID = notice.deviceID](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<uint> reply = *w;
        if (!self) return;
        if (reply.isError()) {
          if (!self->warned_) {
            core::LogLine("Notifica desktop non inviata: " + reply.error().message().toStdString());
          }
          self->warned_ = true;
          return;
        }
        // Later signals carry the id the service returned here, so the id is keyed to the device
        // for a click.
        self->shown_[reply.value()] = deviceID;
      });
}

void DBusNotifier::onActionInvoked(uint id, const QString& action) {
  auto it = shown_.find(id);
  if (it == shown_.end()) return;  // another application's notice
  if (action == QLatin1String("default")) activated(it->second);
}

void DBusNotifier::onClosed(uint id, uint /*reason*/) {
  // Erases by id whatever the reason; an id not held changes nothing.
  shown_.erase(id);
}

}  // namespace velmo::qt
