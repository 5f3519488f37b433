// vantorel-cmd: the page's commands from a terminal or a script.
//
//   vantorel-cmd NAME [JSON]        one request
//   vantorel-cmd < requests         one request per line: NAME JSON
//
// Every request goes through the real dispatcher with a headless platform.
// Answers are printed on standard output in request order, as
// "ok {json}" or "err {text}"; events go to standard error as
// "event {name} {json}", window operations as "window ..." lines,
// notifications of scheduled runs as "notification {json}" lines. The
// runner waits for every task before it exits; exit_app ends it at once
// with the asked code after its answer is printed.
#include <csignal>
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "app/assembly.h"
#include "app/dispatcher.h"
#include "app/headless_platform.h"
#include "app/scheduler_startup.h"
#include "common/heap/heap_reuse.h"

namespace {

std::mutex g_err_mutex;

void err_line(const std::string& line) {
  std::lock_guard lock(g_err_mutex);
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Desktop notifications of scheduled runs, as "notification {json}" lines.
class StderrNotifier : public vo::Notifier {
 public:
  void notify(const std::string& title, const std::string& body) override {
    vo::ojson n = vo::ojson::object();
    n["title"] = title;
    n["body"] = body;
    err_line("notification " + vo::json_text(n));
  }
};

std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  vo::keep_freed_memory_for_reuse();
  std::signal(SIGPIPE, SIG_IGN);
  // Log lines go to standard error so that standard output holds answers only.
  auto logger = spdlog::stderr_color_mt("vantorel");
  spdlog::set_default_logger(logger);
  spdlog::set_level(spdlog::level::info);

  vo::HeadlessPlatform platform(
      [](const std::string& event, const vo::ojson& payload) {
        err_line("event " + event + " " + vo::json_text(payload));
      },
      [](const std::string& note) {
        if (note.rfind("window ", 0) == 0) err_line(note);
      });
  vo::AppState state;
  vo::TaskRuntime runtime;
  vo::register_shared_state(state);
  // Stored jobs fire while the runner lives, and the job commands work.
  vo::startup_register_scheduler(platform, state, runtime, std::make_shared<StderrNotifier>());
  vo::Dispatcher dispatcher(platform, state, runtime);

  std::vector<std::future<vo::Result<vo::ojson>>> answers;
  std::optional<std::size_t> exit_after;  // the request that asked to exit
  auto submit = [&](const std::string& name, const std::string& args) {
    auto promise = std::make_shared<std::promise<vo::Result<vo::ojson>>>();
    answers.push_back(promise->get_future());
    dispatcher.dispatch_text(name, args, "main",
                             [promise](vo::Result<vo::ojson> r) { promise->set_value(std::move(r)); });
    if (!exit_after && platform.exit_requested()) exit_after = answers.size() - 1;
  };

  std::size_t printed = 0;
  auto print_ready = [&](bool wait) {
    while (printed < answers.size()) {
      auto& f = answers[printed];
      if (!wait && f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
      auto r = f.get();
      if (r.ok())
        std::cout << "ok " << vo::json_text(r.value()) << '\n';
      else
        std::cout << "err " << one_line(r.error_text()) << '\n';
      std::cout.flush();
      if (exit_after == printed) std::_Exit(*platform.exit_requested());
      ++printed;
    }
  };

  if (argc >= 2) {
    submit(argv[1], argc >= 3 ? argv[2] : "{}");
  } else {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      auto space = line.find(' ');
      std::string name = line.substr(0, space);
      std::string args = space == std::string::npos ? "{}" : line.substr(space + 1);
      submit(name, args);
      print_ready(false);
    }
  }
  print_ready(true);
  runtime.wait_idle();
  vo::stop_scheduler(state);
  runtime.wait_idle();
  return 0;
}
