#include "shell/startup.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include <spdlog/spdlog.h>

#include "app/autostart.h"
#include "app/dirs.h"
#include "app/settings.h"
#include "shell/notifier.h"
#include "shell/tray.h"

// The job scheduler joins the start when this build has it.
#if __has_include("app/scheduler_startup.h")
#include "app/scheduler_startup.h"
#define VO_WITH_SCHEDULER 1
#endif

namespace vo::shell {
namespace {

#ifdef VO_WITH_SCHEDULER
class ShellNotifier : public Notifier {
 public:
  void notify(const std::string& title, const std::string& body) override {
    desktop_notify("Vantorel Orrivel", title, body);
  }
};
#endif

constexpr auto kSplashTime = std::chrono::seconds(3);

Result<TrayState> build_shell_tray(Shell& shell) {
  TrayHandlers handlers{[&shell](const std::string& id) { handle_tray_menu_event(shell, id); },
                        [&shell](QSystemTrayIcon::ActivationReason r) { handle_tray_icon_event(shell, r); }};
  return build_tray(shell.context.icon, std::move(handlers), &shell.platform);
}

// Main thread. Without a tray at start the app keeps "main" reachable by
// minimizing it; once a status-notifier host registers (a panel that
// starts after the app), the icon is made and a close hides again.
void watch_for_tray(Shell& shell) {
  new TrayHostWatcher(
      [&shell] {
        auto tray = build_shell_tray(shell);
        if (!tray || *tray != TrayState::Shown) return false;
        shell.platform.set_tray_available(true);
        spdlog::info("a system tray appeared: closing the main window hides it");
        return true;
      },
      &shell.platform);
}

// Builds the tray on the main thread and waits for it; without a tray
// host, watches for one to come.
Result<TrayState> tray_from_task(Shell& shell) {
  std::promise<Result<TrayState>> built;
  QMetaObject::invokeMethod(
      &shell.platform,
      [&shell, &built] {
        auto tray = build_shell_tray(shell);
        if (tray) shell.platform.set_tray_available(*tray == TrayState::Shown);
        if (tray && *tray == TrayState::NoHost) watch_for_tray(shell);
        built.set_value(std::move(tray));
      },
      Qt::QueuedConnection);
  return built.get_future().get();
}

void startup_task(Shell& shell, bool autostart) {
  // The scheduler comes first; its failure never stops the start. It
  // registers SchedulingManager once every stored job is registered.
#ifdef VO_WITH_SCHEDULER
  (void)startup_register_scheduler(shell.platform, shell.state, shell.runtime, std::make_shared<ShellNotifier>());
#endif

  auto tray = tray_from_task(shell);
  if (!tray) {
    std::fprintf(stderr, "start-up task ended: %s\n", tray.error_text().c_str());
    return;
  }
  if (*tray == TrayState::NoHost) spdlog::warn("no system tray: closing the main window minimizes it");

  if (autostart) {
    (void)shell.platform.request_close("splash");
    // Without a tray the app would be unreachable: keep "main" in the task bar.
    if (*tray == TrayState::NoHost) (void)shell.platform.hide_window("main");
    return;
  }
  std::this_thread::sleep_for(kSplashTime);
  (void)shell.platform.show_window("main", false);
  (void)shell.platform.request_close("splash");
}

}  // namespace

void setup_hook(Shell& shell) {
  if (auto program = executable_path()) {
    AutostartEntry entry{shell.context.config.identifier, shell.context.config.description, *program};
    if (auto written = enable_autostart(entry); !written)
      spdlog::warn("login autostart not enabled: {}", written.error_text());
  }
  for (const char* label : {"main", "splash"}) {
    if (!shell.platform.has_window(label)) {
      std::fprintf(stderr, "Vantorel-Orrivel cannot start: no window \"%s\" in the configuration\n", label);
      std::fflush(stderr);
      std::_Exit(1);
    }
  }
  const bool autostart = has_autostart_arg(shell.args);
  shell.runtime.spawn([&shell, autostart] { startup_task(shell, autostart); });
}

void handle_second_instance(Shell& shell, const SecondLaunch& launch) {
  if (!shell.platform.has_window("main")) {
    spdlog::error("second launch: no main window");
    return;
  }
  // Starting the app again is how a user gets back a window that is hidden
  // or minimized (there may be no tray to show it from): it comes back, in
  // front.
  (void)shell.platform.show_window("main", true);
  shell.platform.emit("deep-link://fallback", ojson(launch.args));
  auto urls = deep_link_urls(launch.args, shell.context.config.deep_link_scheme);
  if (!urls.empty()) shell.platform.emit("deep-link://new-url", ojson(urls));
}

void handle_tray_menu_event(Shell& shell, const std::string& item_id) {
  if (item_id == "quit") {
    (void)shell.platform.open_url(product_page_url());
    shell.platform.exit_app(0);
  } else if (item_id == "show") {
    if (shell.platform.has_window("main")) (void)shell.platform.show_window("main", true);
  }
}

void handle_tray_icon_event(Shell& shell, QSystemTrayIcon::ActivationReason reason) {
  // Trigger is the left click; double and middle clicks and the context
  // menu's right click do nothing here.
  if (reason == QSystemTrayIcon::Trigger && shell.platform.has_window("main"))
    (void)shell.platform.show_window("main", true);
}

}  // namespace vo::shell
