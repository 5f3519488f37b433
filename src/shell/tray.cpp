/*
 * Decides whether the desktop can show a tray icon and, if so, builds the icon and its menu.
 * build_tray asks the session bus first and the X display second, and creates no Qt tray object
 * when both say no. A TrayHostWatcher can then wait on the bus and run its callback once a
 * status-notifier host turns up; the callback's answer decides whether the watching ends. Menu
 * choices and clicks leave through the two handlers, copied into the signal connections so that
 * they outlive the call.
 */
#include "shell/tray.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>
#include <QTimer>

#include <xcb/xcb.h>

namespace vo::shell {
namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// The StatusNotifierWatcher runs and says a host is registered: what Qt
// itself asks before it uses the status-notifier tray.
bool status_notifier_host_present() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage get = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath,
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
  get.setAutoStartService(false);  // asking must not start a watcher
  // Blocks the calling thread for up to 2 seconds; a timeout comes back as an error message and
  // counts as no host.
  const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

// The X screen of the display the app runs on ("host:0.1" is screen 1).
int x_screen_number() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr) return 0;
  const char* colon = std::strrchr(display, ':');
  // The dot is searched only after the last colon, so dots in a host name don't count: "a.b:0"
  // gives 0 and "a.b:0.2" gives 2.
  const char* dot = colon != nullptr ? std::strchr(colon, '.') : nullptr;
  return dot != nullptr ? std::atoi(dot + 1) : 0;
}

// An XEmbed tray owns the selection "_NET_SYSTEM_TRAY_S{screen}".
bool xembed_tray_present() {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return false;
  xcb_connection_t* c = x11->connection();
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(x_screen_number());
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  if (atom == nullptr) return false;
  const xcb_atom_t selection = atom->atom;
  std::free(atom);
  if (selection == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  const bool present = owner != nullptr && owner->owner != XCB_NONE;
  std::free(owner);
  return present;
}

}  // namespace

bool tray_host_present() { return status_notifier_host_present() || xembed_tray_present(); }

Result<TrayState> build_tray(const QImage& icon, TrayHandlers handlers, QObject* parent) {
  if (icon.isNull()) return Error("the configuration has no default window icon");
  if (!tray_host_present()) return TrayState::NoHost;

  auto* menu = new QMenu;
  menu->addAction(QStringLiteral("Show Wizard"))->setData(QStringLiteral("show"));
  menu->addAction(QStringLiteral("Quit"))->setData(QStringLiteral("quit"));
  QObject::connect(menu, &QMenu::triggered, menu,
                   [on_menu = handlers.menu](QAction* action) { on_menu(action->data().toString().toStdString()); });

  auto* tray = new QSystemTrayIcon(QIcon(QPixmap::fromImage(icon)), parent);
  tray->setToolTip(QStringLiteral("Vantorel Orrivel"));
  // setContextMenu does not take ownership and the menu has no parent, so the destroyed connection
  // below is what frees it.
  tray->setContextMenu(menu);
  QObject::connect(tray, &QSystemTrayIcon::activated, tray, [on_icon = handlers.icon](auto reason) { on_icon(reason); });
  QObject::connect(tray, &QObject::destroyed, menu, &QObject::deleteLater);
  tray->show();
  return TrayState::Shown;
}

TrayHostWatcher::TrayHostWatcher(std::function<bool()> appeared, QObject* parent)
    : QObject(parent), appeared_(std::move(appeared)) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  auto* names = new QDBusServiceWatcher(kWatcherService, bus, QDBusServiceWatcher::WatchForRegistration, this);
  connect(names, &QDBusServiceWatcher::serviceRegistered, this, &TrayHostWatcher::check);
  // The name watch above catches a watcher service that starts later; this signal catches a host
  // joining one that already runs.
  bus.connect(kWatcherService, kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierHostRegistered"), this,
              SLOT(check()));
  // A host that registered while the watch was being set up.
  QTimer::singleShot(2000, this, &TrayHostWatcher::check);
}

void TrayHostWatcher::check() {
  // Several triggers can arrive before the deferred deletion runs; done_ keeps a later one from
  // building a second icon. If appeared_ returns false, the object stays and the next trigger
  // tries again.
  if (done_ || !status_notifier_host_present()) return;
  if (appeared_()) {
    done_ = true;
    deleteLater();
  }
}

}  // namespace vo::shell
