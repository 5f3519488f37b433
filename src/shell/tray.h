// The tray icon: the default window icon, the tooltip "Vantorel Orrivel"
// and a menu of two items, "Show Wizard" (id "show") and "Quit" (id
// "quit"). Main thread only.
#pragma once

#include <functional>
#include <string>

#include <QImage>
#include <QSystemTrayIcon>

#include "common/result.h"

namespace vo::shell {

enum class TrayState {
  Shown,
  NoHost,  // the desktop has no tray (no status-notifier host)
};

struct TrayHandlers {
  std::function<void(const std::string& item_id)> menu;                   // handle_tray_menu_event
  std::function<void(QSystemTrayIcon::ActivationReason reason)> icon;  // handle_tray_icon_event
};

// Builds and shows the tray icon. An error when there is no icon image.
Result<TrayState> build_tray(const QImage& icon, TrayHandlers handlers, QObject* parent);

}  // namespace vo::shell
