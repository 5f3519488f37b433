// The tray icon: the default window icon, the tooltip "Vantorel Orrivel"
// and a menu of two items, "Show Wizard" (id "show") and "Quit" (id
// "quit"). Main thread only.
//
// Whether there is a tray is asked of the desktop directly (the
// status-notifier host on the session bus, the XEmbed tray of the X
// display), never of QSystemTrayIcon before a tray exists: Qt decides once
// per process whether it talks to a status-notifier host, so an icon made
// after a "no" of Qt's could never reach a host that comes later (an app
// started at login often starts before the panel).
#pragma once

#include <functional>
#include <string>

#include <QImage>
#include <QObject>
#include <QSystemTrayIcon>

#include "common/result.h"

namespace vo::shell {

enum class TrayState {
  Shown,
  NoHost,  // the desktop has no tray (no status-notifier host, no XEmbed tray)
};

struct TrayHandlers {
  std::function<void(const std::string& item_id)> menu;                   // handle_tray_menu_event
  std::function<void(QSystemTrayIcon::ActivationReason reason)> icon;  // handle_tray_icon_event
};

// True when a tray host is there now.
bool tray_host_present();

// Builds and shows the tray icon when a tray host is there. An error when
// there is no icon image.
Result<TrayState> build_tray(const QImage& icon, TrayHandlers handlers, QObject* parent);

// Watches the session bus for a status-notifier host (the watcher's name
// appearing, or the watcher announcing a host) and calls `appeared` on the
// main thread when one is there; `appeared` builds the tray and answers
// whether it did, and the watcher then deletes itself.
class TrayHostWatcher : public QObject {
  Q_OBJECT
 public:
  TrayHostWatcher(std::function<bool()> appeared, QObject* parent);

 public Q_SLOTS:
  void check();

 private:
  std::function<bool()> appeared_;
  bool done_ = false;
};

}  // namespace vo::shell
