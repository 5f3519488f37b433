// What the command layer needs of the desktop around it: windows by label,
// the system opener, starting a program, directories, events to the pages,
// and ending the process. The Qt shell implements it for the real app; the
// headless runner implements it for tests and scripts.
//
// Window operations may be called from any thread; an implementation that
// owns real windows carries them out on its main thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/job_state.h"
#include "common/result.h"

namespace vo {

enum class DirKind {
  AppConfig,  // state files (schedules.json, migration_history.json)
  AppLog,     // the application log
  Resource,   // bundled resources (the converter's second home)
  Download,   // the user's Downloads folder
  Desktop,
  Home,
};

// The program that shows a folder or opens a URL with the desktop's default
// application.
#ifdef __APPLE__
inline constexpr const char* kSystemOpener = "open";
#else
inline constexpr const char* kSystemOpener = "xdg-open";
#endif

class Platform : public EventSink {
 public:
  // Resolves one of the application's directories; nullopt when it cannot
  // be resolved.
  virtual std::optional<std::filesystem::path> resolve_dir(DirKind kind) = 0;

  virtual bool has_window(const std::string& label) = 0;
  virtual Result<void> show_window(const std::string& label, bool focus) = 0;
  virtual Result<void> hide_window(const std::string& label) = 0;
  // A close request: it passes through the window-event handler, which
  // refuses it and hides the window.
  virtual Result<void> request_close(const std::string& label) = 0;

  // Opens a URL in the default browser.
  virtual Result<void> open_url(const std::string& url) = 0;
  // Starts a program with the given arguments, inheriting the standard
  // streams; neither waited for nor its status read. The error is the
  // operating system's text.
  virtual Result<void> start_program(const std::string& program, const std::vector<std::string>& args) = 0;

  // Ends the process with this code, without waiting for running jobs.
  virtual void exit_app(int code) = 0;

  // Whether the desktop shows the app's tray icon now. Without one, hiding
  // "main" would leave no way back to it: it is minimized instead.
  virtual bool has_tray() = 0;
};

}  // namespace vo
