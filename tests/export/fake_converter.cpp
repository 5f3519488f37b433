// A converter stand-in whose behaviour a test scripts, to show how the
// export driver copes with converters that misbehave.
//
// It is started through a link named orrivel.exe in a test directory;
// everything it needs sits beside that link:
//   orrivel.exe.script    JSON: what to do at each step (below)
//   orrivel.exe.received  every byte read from standard input, appended
//   orrivel.exe.release   created by the test to end a "stop_reading" wait
//
// Script keys, each a list of actions: "start" (default: say ready),
// "init" (after the init line), "items" (an object: item number -> actions,
// after that convert line), "done" (after the done line), "eof" (at the end
// of input; default: exit 0).
// Actions: {"out": text} a line on stdout; {"err": text} a line on stderr;
// {"exit": code}; {"signal": number}; {"sleep_ms": n}; {"stop_reading": true}
// stop reading and wait for the release file, then exit 0.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace {

std::string g_base;

void run(const nlohmann::json& actions) {
  if (!actions.is_array()) return;
  for (const auto& a : actions) {
    if (a.contains("out")) {
      std::cout << a["out"].get<std::string>() << '\n' << std::flush;
    } else if (a.contains("err")) {
      std::cerr << a["err"].get<std::string>() << '\n' << std::flush;
    } else if (a.contains("exit")) {
      std::cout.flush();
      std::_Exit(a["exit"].get<int>());
    } else if (a.contains("signal")) {
      std::cout.flush();
      std::raise(a["signal"].get<int>());
    } else if (a.contains("sleep_ms")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(a["sleep_ms"].get<int>()));
    } else if (a.contains("stop_reading")) {
      while (!std::filesystem::exists(g_base + ".release"))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::_Exit(0);
    }
  }
}

}  // namespace

int main(int, char** argv) {
  g_base = argv[0];
  nlohmann::json script = nlohmann::json::object();
  {
    std::ifstream in(g_base + ".script");
    if (in) script = nlohmann::json::parse(in);
  }
  std::ofstream received(g_base + ".received", std::ios::binary | std::ios::app);

  run(script.value("start", nlohmann::json::parse(R"([{"out":"{\"status\":\"ready\"}"}])")));
  std::string line;
  int items = 0;
  while (std::getline(std::cin, line)) {
    received << line << '\n' << std::flush;
    auto msg = nlohmann::json::parse(line, nullptr, false);
    std::string action = msg.is_object() ? msg.value("action", "") : "";
    if (action == "init") {
      run(script.value("init", nlohmann::json::array()));
    } else if (action == "convert") {
      ++items;
      if (script.contains("items")) run(script["items"].value(std::to_string(items), nlohmann::json::array()));
    } else if (action == "done") {
      run(script.value("done", nlohmann::json::array()));
    }
  }
  run(script.value("eof", nlohmann::json::array()));
  return 0;
}
