// What runs once the windows exist: the setup hook (main thread), the
// start-up task it spawns (a task on the runtime), and the handlers of the
// tray and of a second launch.
#pragma once

#include <string>
#include <vector>

#include <QImage>
#include <QSystemTrayIcon>

#include "app/app_config.h"
#include "app/app_state.h"
#include "app/assets.h"
#include "app/runtime.h"
#include "app/single_instance.h"
#include "shell/qt_platform.h"

namespace vo::shell {

// The application context: configuration, page assets, default window icon
// (null when the assets hold none that decodes).
struct AppContext {
  AppConfiguration config;
  AssetTable assets;
  QImage icon;
};

struct Shell {
  std::vector<std::string> args;  // the process's arguments, program path first
  const AppContext& context;
  AppState& state;
  TaskRuntime& runtime;
  QtPlatform& platform;
};

// Enables login autostart, checks that "main" and "splash" exist (else the
// process ends), notes "--autostart" and spawns the start-up task.
void setup_hook(Shell& shell);

// Shows and focuses "main", then emits the launch's arguments as
// "deep-link://fallback" and its URLs of the app's scheme as
// "deep-link://new-url". Any thread.
void handle_second_instance(Shell& shell, const SecondLaunch& launch);

void handle_tray_menu_event(Shell& shell, const std::string& item_id);
void handle_tray_icon_event(Shell& shell, QSystemTrayIcon::ActivationReason reason);

}  // namespace vo::shell
