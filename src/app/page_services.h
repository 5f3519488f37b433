// The page services: what the page may ask of the desktop besides the
// application's commands (window buttons, file pickers, message box, whole
// file reads and writes at picked paths, the Desktop folder and path
// joining, opening an address, log lines). Each call names a service
// ("fs.readFile"), passes one JSON object and is answered once with a JSON
// value or an error text.
//
// Every call passes the grant check of page_grants.h first; a refused call
// has no effect. The services that need the windowing system go to a
// PageUi; the rest run here.
//
// Threads: call() and every PageUi method run on the shell's main thread;
// a PageUi may answer later (a dialog), still on the main thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_config.h"
#include "app/page_grants.h"
#include "app/platform.h"
#include "common/json_text.h"
#include "common/result.h"

namespace vo {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenDialogOptions {
  bool directory = false;
  bool multiple = false;
  std::vector<FileFilter> filters;
};

struct SaveDialogOptions {
  std::string default_path;
  std::vector<FileFilter> filters;
};

struct MessageDialogOptions {
  std::string text;
  std::string title;
  std::string kind;  // "info", "warning" or "error"
};

// The windowing side of the page services, implemented by the shell.
class PageUi {
 public:
  virtual ~PageUi() = default;
  // Picked paths; empty when the dialog was cancelled.
  using PickFn = std::function<void(std::vector<std::string> paths)>;

  virtual void minimize(const std::string& window) = 0;
  virtual void toggle_maximize(const std::string& window) = 0;
  // Moves the window with the pointer (the page's own title bar: the
  // windows have no system decorations). Called while a button is down.
  virtual void start_dragging(const std::string& window) = 0;
  virtual void pick_open(const std::string& window, const OpenDialogOptions& options, PickFn done) = 0;
  virtual void pick_save(const std::string& window, const SaveDialogOptions& options, PickFn done) = 0;
  virtual void message(const std::string& window, const MessageDialogOptions& options,
                       std::function<void()> done) = 0;
};

// The operation a service name stands for in the grants
// ("fs.readFile" -> "plugin:fs|read_file"); empty for an unknown name.
std::string_view page_service_operation(std::string_view service);

class PageServices {
 public:
  using Reply = std::function<void(Result<ojson>)>;

  PageServices(const AppConfiguration& config, Platform& platform, PageUi& ui)
      : config_(config), platform_(platform), ui_(ui) {}

  // `window`: the calling window's label; `page_url`: its page's URL.
  void call(const std::string& service, std::string_view args_json, const std::string& window,
            std::string_view page_url, Reply reply);

  const PickedPaths& picked() const { return picked_; }

 private:
  const AppConfiguration& config_;
  Platform& platform_;
  PageUi& ui_;
  PickedPaths picked_;
};

}  // namespace vo
