// The single entry point of the page's commands. A request is a command
// name, one JSON object of arguments and the calling window; the answer is
// one JSON value or one error text, delivered exactly once through `reply`.
//
// Eight commands run inside dispatch() on the caller's thread (the shell's
// main thread): exit_app, pause_migration, resume_migration,
// minimize_to_tray, has_tray, close_splashscreen, open_log_folder and
// get_current_progress. Every other command starts one task on the runtime
// and dispatch() returns at once; `reply` is then called on that task's
// thread. The dispatcher keeps no record of its tasks.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/platform.h"
#include "app/runtime.h"
#include "common/json_doc.h"
#include "common/json_text.h"
#include "common/result.h"

namespace vo {

using Reply = std::function<void(Result<ojson>)>;

class Dispatcher {
 public:
  Dispatcher(Platform& platform, AppState& state, TaskRuntime& runtime)
      : platform_(platform), state_(state), runtime_(runtime) {}

  void dispatch(const std::string& command, JsonNode args, const std::string& window, Reply reply);

  // Same, with the arguments as JSON text (an unreadable text is answered
  // as an error without running anything).
  void dispatch_text(const std::string& command, std::string_view args_json, const std::string& window, Reply reply);

  static bool is_command(std::string_view name);
  static bool runs_on_main_thread(std::string_view name);

 private:
  Platform& platform_;
  AppState& state_;
  TaskRuntime& runtime_;
};

// The shell's error for shared state that is not registered.
std::string state_not_registered(const std::string& parameter, const std::string& command);

}  // namespace vo
