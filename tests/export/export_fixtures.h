// Helpers shared by the export tests: a scripted converter in a directory
// of its own, a sink that records events, and a task spawner whose tasks
// the test can wait for.
#pragma once

#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/job_state.h"
#include "support/process.h"
#include "transfer/export_driver.h"
#include "transfer/job_launcher.h"

namespace vo::test {

class FakeConverter {
 public:
  explicit FakeConverter(const std::string& script_json = "{}") {
    std::filesystem::create_symlink(bin_path("vo-fake-converter"), path());
    std::ofstream(path().string() + ".script") << script_json;
  }
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path path() const { return dir_.path() / kConverterFileName; }
  std::string received() const {
    std::ifstream in(path().string() + ".received", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void release() const { std::ofstream(path().string() + ".release") << ""; }

 private:
  TempDir dir_;
};

class RecordingSink : public EventSink {
 public:
  void emit(const std::string& event, const ojson& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event, payload);
  }
  std::vector<std::pair<std::string, ojson>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> export_errors() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : events())
      if (name == kExportErrorEvent) out.push_back(payload.get<std::string>());
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, ojson>> events_;
};

// Runs tasks on threads that join() waits for.
class JoiningSpawner {
 public:
  ~JoiningSpawner() { join(); }
  TaskSpawner spawner() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      threads_.emplace_back(std::move(task));
    };
  }
  void join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

struct DriverRun {
  Result<void> answer;
  ProgressState progress;
  std::vector<std::string> export_errors;
  std::vector<ojson> progress_events;
};

// One export through the driver with a scripted converter. `engine` unset:
// the real source side (export_emails); fill `request` for it.
struct DriverRig {
  FakeConverter converter;
  RecordingSink sink;
  JoiningSpawner tasks;
  TempDir state;
  std::shared_ptr<MigrationManager> control = std::make_shared<MigrationManager>();
  std::shared_ptr<ProgressManager> progress = std::make_shared<ProgressManager>();
  ExportEnvironment env;
  ExportRequest request;

  explicit DriverRig(const std::string& script, ExportEngine engine = {}) : converter(script) {
    env.events = &sink;
    env.executable_dir = converter.dir();
    env.state_dir = state.path();
    env.spawn_task = tasks.spawner();
    env.engine = std::move(engine);
    env.ready_limit = std::chrono::seconds(2);
    request.format = "eml";
    request.output_path = "/tmp/out";
  }

  // Called once the launcher has started the job, before the driver runs.
  std::function<void()> at_start;

  // One export started and ended by the job launcher as the page's run is;
  // the driver runs with this rig's environment. Does not wait for the relay.
  Result<void> launch() {
    JobHost host;
    host.events = &sink;
    host.control = control;
    host.progress = progress;
    host.runners.run_export = [this](ExportJobRequest job) {
      if (at_start) at_start();
      return internal_run_export(env, {std::move(job.source), std::move(job.folders), std::move(job.format),
                                       std::move(job.output_path), std::move(job.filters)},
                                 control, progress);
    };
    return JobLauncher(std::move(host))
        .run_export({env.state_dir, request.account, request.folders, request.format, request.output_path,
                     request.options},
                    LaunchOptions{});
  }

  DriverRun run(const std::string& format = "eml") {
    request.format = format;
    auto answer = launch();
    tasks.join();  // the relay has seen the converter's end
    DriverRun r{answer, progress->snapshot(), sink.export_errors(), {}};
    for (const auto& [name, payload] : sink.events())
      if (name == kProgressEvent) r.progress_events.push_back(payload);
    return r;
  }
};

}  // namespace vo::test
