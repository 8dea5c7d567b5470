// Desktop notifications. `Notifier` is what the application talks to; `DBusNotifier` hands the
// notices to the freedesktop notification service (org.freedesktop.Notifications) on the session
// bus and reports a click on one back with the device it was about.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <string>

namespace velmo::qt {

struct Notice {
  QString title;
  QString body;
  std::string deviceID;  // what a click on the notice opens
};

class Notifier {
 public:
  using Activated = std::function<void(const std::string& deviceID)>;

  virtual ~Notifier() = default;
  virtual void Show(const Notice& notice) = 0;
  // Told (on the UI thread) when the user clicks a notice.
  void SetOnActivated(Activated action) { onActivated_ = std::move(action); }

 protected:
  void activated(const std::string& deviceID) const {
    if (onActivated_) onActivated_(deviceID);
  }

 private:
  Activated onActivated_;
};

class DBusNotifier final : public QObject, public Notifier {
  Q_OBJECT
 public:
  static constexpr const char* kService = "org.freedesktop.Notifications";
  static constexpr const char* kPath = "/org/freedesktop/Notifications";
  static constexpr const char* kInterface = "org.freedesktop.Notifications";

  // `bus` is the session bus unless a test brings its own.
  explicit DBusNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                        QObject* parent = nullptr);

  // Sends the notice without waiting; a desktop without the service only loses it (logged once).
  void Show(const Notice& notice) override;
  // Label of the click action, for services that show actions as buttons.
  void SetOpenLabel(QString label) { openLabel_ = std::move(label); }
  // Notices the service confirmed and has not closed yet.
  size_t OnScreen() const { return shown_.size(); }

 private slots:
  void onActionInvoked(uint id, const QString& action);
  void onClosed(uint id, uint reason);

 private:
  QDBusConnection bus_;
  QString openLabel_;
  // The service's id of each notice still on screen, and the device it is about.
  std::map<uint, std::string> shown_;
  // The service reads the body as markup: texts from the server are escaped for it.
  bool bodyMarkup_ = false;
  bool warned_ = false;
};

}  // namespace velmo::qt
