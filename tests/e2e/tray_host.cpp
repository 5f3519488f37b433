// A stand-in for the desktop's tray host, for the end-to-end tests: the
// StatusNotifierWatcher of the session bus (with a host registered, so
// applications see a tray) and a notification service. It reports what
// applications register and lets the test use their tray icons.
//
// Output lines: "ready", "item {service}{path}", "notify {summary}|{body}".
// Commands on standard input, each answered by one "ok ..." or "err ..."
// line:
//   tooltip              the item's tooltip title
//   menu                 the item's menu labels, joined by "|"
//   click | rightclick | middleclick
//   choose {label}       clicks that menu item
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

// The flush matters because standard output is fully buffered when it is a pipe: without it a test
// waiting for an answer would not see the line until the buffer filled.
void say(const QString& line) {
  std::fputs((line + "\n").toUtf8().constData(), stdout);
  std::fflush(stdout);
}

// The class info sets the D-Bus interface name under which Qt exports the slots, signals and
// properties; without it Qt would derive a name from the class, and applications would not find
// the watcher.
class Watcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ host_registered)
  Q_PROPERTY(int ProtocolVersion READ protocol_version)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

 public:
  bool host_registered() const { return true; }
  int protocol_version() const { return 0; }
  QStringList items() const { return items_; }

  // Empty until something registers, which Host::run takes as the sign that there is no item to
  // act on. A later registration replaces it, so commands go to the newest item.
  QString service;  // of the last registered item
  QString path = QStringLiteral("/StatusNotifierItem");

 public Q_SLOTS:
  // Qt fills in the trailing message parameter itself; it is not part of the D-Bus signature.
  // Applications register with either an object path or a bus name. "/my/item" sent from ":1.42"
  // yields ":1.42/my/item", the service being the sender; "org.example.Item" yields
  // "org.example.Item/StatusNotifierItem" while path has its initial value.
  void RegisterStatusNotifierItem(const QString& id, const QDBusMessage& message) {
    if (id.startsWith('/')) {
      service = message.service();
      path = id;
    } else {
      service = id;
    }
    // No separator is added, since the path's own leading slash divides the two parts.
    items_ << service + path;
    say("item " + service + path);
    Q_EMIT StatusNotifierItemRegistered(service + path);
  }
  // The slot has to exist so that a host registering itself gets a reply and not an unknown-method
  // error; host_registered answers true regardless.
  void RegisterStatusNotifierHost(const QString&) {}

 Q_SIGNALS:
  void StatusNotifierItemRegistered(const QString& item);
  void StatusNotifierHostRegistered();

 private:
  QStringList items_;
};

class Notifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public Q_SLOTS:
  // Qt matches a call to a slot by its argument types, so the unused parameters have to stay in
  // the list, in this order, for applications' calls to arrive.
  uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body, const QStringList&,
              const QVariantMap&, int) {
    say("notify " + summary + "|" + body);
    // Ids start at 1, because 0 stands for no notification in this protocol. A request to replace
    // an earlier notification also gets a new id.
    return ++last_;
  }
  QStringList GetCapabilities() { return {QStringLiteral("body")}; }
  void CloseNotification(uint) {}
  // Qt sends the reference parameters as further output values after the returned one, so the
  // reply carries four strings: name, vendor, version, spec.
  QString GetServerInformation(QString& vendor, QString& version, QString& spec) {
    vendor = QStringLiteral("tests");
    version = QStringLiteral("1");
    spec = QStringLiteral("1.2");
    return QStringLiteral("tray-host");
  }

 private:
  uint last_ = 0;
};

// The id is what a click has to send back to the application; the label is the cleaned text that
// tests compare with.
struct MenuItem {
  int id;
  QString label;
};

// Reads one menu node, made of an id, its properties and an array of children, and then its
// children by recursion. Parents come before their children, so submenus end up in one flat list.
// The reads have to follow the wire order exactly, as the argument is a forward-moving cursor.
void read_layout(const QDBusArgument& arg, QList<MenuItem>& out) {
  int id = 0;
  QVariantMap props;
  arg.beginStructure();
  arg >> id >> props;
  // Nodes without a label, such as separators, are left out of the list, but their children are
  // still read.
  if (props.contains(QStringLiteral("label"))) {
    QString label = props.value(QStringLiteral("label")).toString();
    // Mnemonic marks are dropped, so "_Quit" becomes "Quit". Every underscore and ampersand goes,
    // not just the first: "a_b" is listed as "ab", and the choose command has to spell it that
    // way.
    label.remove('_').remove('&');
    out.append({id, label});
  }
  arg.beginArray();
  while (!arg.atEnd()) {
    // Each child arrives wrapped in a variant, which has to be opened before the node inside can
    // be read.
    QDBusVariant child;
    arg >> child;
    read_layout(child.variant().value<QDBusArgument>(), out);
  }
  arg.endArray();
  arg.endStructure();
}

class Host : public QObject {
 public:
  Host() {
    // The objects are put on the bus before the names are claimed, so an application that sees a
    // name appear finds its object already there.
    auto bus = QDBusConnection::sessionBus();
    bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher_,
                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                           QDBusConnection::ExportAllProperties);
    bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications_,
                       QDBusConnection::ExportAllSlots);
    // Fails when another process, such as a real desktop's tray, already owns one of the names.
    ok_ = bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")) &&
          bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    // Watching standard input from the event loop lets one thread serve both D-Bus calls and test
    // commands.
    stdin_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(stdin_, &QSocketNotifier::activated, this, [this] { read_command(); });
  }
  bool ok() const { return ok_; }

 private:
  // Blocks for up to 5000 ms, after which the result is an error message. An empty path means the
  // item's own object; the menu calls pass theirs.
  QDBusMessage item_call(const QString& interface, const QString& method, const QVariantList& args,
                         const QString& path = {}) {
    auto call = QDBusMessage::createMethodCall(watcher_.service, path.isEmpty() ? watcher_.path : path, interface, method);
    call.setArguments(args);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
  }
  QVariant item_property(const QString& name) {
    auto reply = item_call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                           {QStringLiteral("org.kde.StatusNotifierItem"), name});
    // On an error the caller gets an invalid variant, which converts to empty values, such as an
    // empty menu path.
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    return reply.arguments().value(0).value<QDBusVariant>().variant();
  }
  // Asks for the layout from the root (0), at full depth (-1), with no filter on properties. The
  // reply's first value is a revision number, so the layout is the second. A failed call gives an
  // empty list, which "menu" reports as an ok without labels.
  QList<MenuItem> menu() {
    const auto path = item_property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    auto reply = item_call(QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"),
                           {0, -1, QStringList()}, path);
    QList<MenuItem> items;
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() >= 2)
      read_layout(reply.arguments().at(1).value<QDBusArgument>(), items);
    menu_path_ = path;
    return items;
  }

  void read_command() {
    char buf[4096];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof(buf));
    // End of input or a read error ends the event loop, and with it the program.
    if (n <= 0) {
      QCoreApplication::quit();
      return;
    }
    pending_ += QString::fromUtf8(buf, static_cast<int>(n));
    // One read may hold several commands or part of one. After "tooltip\nme" the tooltip command
    // runs and "me" waits until "nu\n" arrives. Blank lines get no answer.
    for (int nl = pending_.indexOf('\n'); nl >= 0; nl = pending_.indexOf('\n')) {
      const QString line = pending_.left(nl).trimmed();
      pending_.remove(0, nl + 1);
      if (!line.isEmpty()) run(line);
    }
  }

  void run(const QString& line) {
    if (watcher_.service.isEmpty()) return say("err no item registered");
    if (line == "tooltip") {
      // The title is the third field, so the icon name and the whole array of pixmaps have to be
      // read past first, although their values are not used.
      const QDBusArgument arg = item_property(QStringLiteral("ToolTip")).value<QDBusArgument>();
      QString icon, title, text;
      arg.beginStructure();
      arg >> icon;
      arg.beginArray();
      while (!arg.atEnd()) {
        int w = 0, h = 0;
        QByteArray bytes;
        arg.beginStructure();
        arg >> w >> h >> bytes;
        arg.endStructure();
      }
      arg.endArray();
      arg >> title >> text;
      arg.endStructure();
      return say("ok " + title);
    }
    if (line == "menu") {
      QStringList labels;
      for (const auto& item : menu()) labels << item.label;
      return say("ok " + labels.join('|'));
    }
    const QString sni = QStringLiteral("org.kde.StatusNotifierItem");
    if (line == "click" || line == "rightclick" || line == "middleclick") {
      const QString method = line == "click"        ? QStringLiteral("Activate")
                             : line == "rightclick" ? QStringLiteral("ContextMenu")
                                                    : QStringLiteral("SecondaryActivate");
      // The two numbers are the screen position the protocol's activation methods take. Without a
      // reply in time the answer is an err line as well.
      auto reply = item_call(sni, method, {10, 10});
      return say(reply.type() == QDBusMessage::ErrorMessage ? "err " + reply.errorMessage() : "ok");
    }
    if (line.startsWith("choose ")) {
      const QString label = line.mid(7);
      // The menu is fetched anew for each choice, so the ids are current and menu_path_ is set
      // before the click uses it. Where two items share a label, the first is clicked.
      for (const auto& item : menu()) {
        if (item.label != label) continue;
        // The argument types have to match the menu protocol: the data value is wrapped so that it
        // travels as a variant, and 0u makes the timestamp unsigned.
        auto reply = item_call(QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
                               {item.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u},
                               menu_path_);
        return say(reply.type() == QDBusMessage::ErrorMessage ? "err " + reply.errorMessage() : "ok");
      }
      return say("err no menu item " + label);
    }
    say("err unknown command " + line);
  }

  Watcher watcher_;
  Notifications notifications_;
  QSocketNotifier* stdin_;
  QString pending_;
  QString menu_path_;
  bool ok_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The application object has to exist first, as the socket notifier and the D-Bus connection
  // depend on it.
  Host host;
  if (!host.ok()) {
    std::fprintf(stderr, "tray-host: cannot own the tray and notification names on the session bus\n");
    return 1;
  }
  // Said once both names are owned, so a test can start its application on this line. Commands
  // sent earlier wait in standard input until the event loop runs.
  say("ready");
  return QCoreApplication::exec();
}

#include "tray_host.moc"
