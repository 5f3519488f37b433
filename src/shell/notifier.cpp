/*
 * Builds one Notify call by hand and sends it without waiting for a reply.
 */
#include "shell/notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace vo::shell {

void desktop_notify(const std::string& app_name, const std::string& title, const std::string& body) {
  // The arguments must match the D-Bus types in order: 0u is an unsigned id that replaces no
  // earlier notification, and -1 leaves the display time to the desktop.
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
  call << QString::fromStdString(app_name) << 0u << QString() << QString::fromStdString(title)
       << QString::fromStdString(body) << QStringList() << QVariantMap() << -1;
  QDBusConnection::sessionBus().send(call);
}

}  // namespace vo::shell
