// The platform services of the desktop app: windows by label, events to
// every page, the system opener, programs, the application's directories,
// ending the process, and the windowing half of the page services
// (window buttons, file pickers, message box).
//
// Threads: every method may be called from any thread. Window work is done
// on the main thread: at once when called there, else queued to it in the
// order asked (its failures are ignored, as the callers want). PageUi
// methods are main-thread only.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <QObject>

#include "app/app_config.h"
#include "app/page_services.h"
#include "app/platform.h"
#include "app/progress_pacing.h"

namespace vo::shell {

class PageBridge;
class WebWindow;

class QtPlatform : public QObject, public Platform, public PageUi {
  Q_OBJECT
 public:
  QtPlatform() = default;

  // Main thread, before the setup hook; the set of windows is fixed after.
  void add_window(WebWindow* window, PageBridge* bridge);
  WebWindow* window(const std::string& label) const;

  // Without a tray the app must stay reachable: a close or a hide of
  // "main" minimizes it instead.
  void set_tray_available(bool available) { tray_available_ = available; }
  bool tray_available() const { return tray_available_; }

  // What exit_app does on the main thread (tears down and ends the process).
  void set_exit_handler(std::function<void(int)> handler) { exit_handler_ = std::move(handler); }

  // The window-event handler: a close request is refused and the window
  // hidden (minimized, for "main" without a tray).
  void handle_close_request(WebWindow& window);

  // Platform
  void emit(const std::string& event, const ojson& payload) override;
  std::optional<std::filesystem::path> resolve_dir(DirKind kind) override;
  bool has_window(const std::string& label) override;
  Result<void> show_window(const std::string& label, bool focus) override;
  Result<void> hide_window(const std::string& label) override;
  Result<void> request_close(const std::string& label) override;
  Result<void> open_url(const std::string& url) override;
  Result<void> start_program(const std::string& program, const std::vector<std::string>& args) override;
  void exit_app(int code) override;
  bool has_tray() override { return tray_available_; }

  // PageUi
  void minimize(const std::string& window) override;
  void toggle_maximize(const std::string& window) override;
  void start_dragging(const std::string& window) override;
  void pick_open(const std::string& window, const OpenDialogOptions& options, PickFn done) override;
  void pick_save(const std::string& window, const SaveDialogOptions& options, PickFn done) override;
  void message(const std::string& window, const MessageDialogOptions& options, std::function<void()> done) override;

 private:
  void on_main(std::function<void()> work);
  void hide_now(WebWindow& window);
  // Events to every page, queued to the main thread in the order given
  // (with pacing_mutex_ held).
  void send_to_pages(const std::vector<ProgressPacing::Event>& events);
  // Makes sure a held progress record goes out once it is due.
  void arm_pacing();    // with pacing_mutex_ held
  void release_held();  // main thread

  std::map<std::string, std::pair<WebWindow*, PageBridge*>> windows_;
  // No tray until the start-up task has seen one.
  std::atomic<bool> tray_available_{false};
  std::atomic<bool> exiting_{false};
  std::function<void(int)> exit_handler_;

  // Progress reaches the pages paced (ProgressPacing): a fast job's records
  // would otherwise queue up in front of the page.
  std::mutex pacing_mutex_;
  ProgressPacing pacing_;
  bool release_armed_ = false;
};

}  // namespace vo::shell
