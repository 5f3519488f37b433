/*
 * Drives the scheduled-job commands by name and JSON text through the real dispatcher, with a
 * headless platform and a temporary config directory. Each reply is flattened to one string, so
 * success and failure are compared alike. The test first calls without a scheduler, then registers
 * one and takes a job through add, list and remove.
 */
#include <gtest/gtest.h>

#include <future>

#include "app/assembly.h"
#include "app/dispatcher.h"
#include "app/headless_platform.h"
#include "app/scheduler_startup.h"
#include "schedule_fixtures.h"
#include "support/process.h"

namespace vo::test {
namespace {

class ScheduleCommands : public ::testing::Test {
 protected:
  ScheduleCommands() {
    platform.set_dir(DirKind::AppConfig, config.path());
    register_shared_state(state);
  }
  // The scheduler stops first, so that no firing adds a task while the runtime drains.
  ~ScheduleCommands() override {
    stop_scheduler(state);
    runtime.wait_idle();
  }
  std::string call(const std::string& name, const std::string& args) {
    std::promise<std::string> p;
    // The lambda holds p by reference; this works because call blocks on the future until the
    // reply is set.
    dispatcher.dispatch_text(name, args, "main", [&](Result<ojson> r) {
      p.set_value(r.ok() ? "ok " + json_text(r.value()) : "err " + r.error_text());
    });
    return p.get_future().get();
  }

  // Members are destroyed in reverse order: the dispatcher goes before the objects it was built
  // from, the directory last.
  TempDir config;
  HeadlessPlatform platform;
  AppState state;
  TaskRuntime runtime;
  Dispatcher dispatcher{platform, state, runtime};
};

// The job is read before the shared state is looked up, so a job that does
// not read answers the argument error even while SchedulingManager is
// missing; the errors keep the dispatcher's wording.
TEST_F(ScheduleCommands, ArgumentErrorsComeBeforeTheStateError) {
  const std::string job = job_json("j", "0 30 23 * * 1", R"({"user":"u"})");
  const std::string no_state =
      "err state not registered for parameter `state` of command `add_scheduled_job`: the state was not registered "
      "with the application";
  EXPECT_EQ(call("add_scheduled_job", "{}"),
            "err invalid args `job` for command `add_scheduled_job`: command add_scheduled_job missing required key job");
  EXPECT_EQ(call("add_scheduled_job", R"({"job":{"id":"j"}})"),
            "err invalid args `job` for command `add_scheduled_job`: missing field `cron_expression`");
  EXPECT_EQ(call("add_scheduled_job", R"({"job":"weekly"})"),
            "err invalid args `job` for command `add_scheduled_job`: invalid type: string \"weekly\", expected struct "
            "ScheduledJob");
  // Same arguments as the successful call below, so only the missing state can explain this error.
  EXPECT_EQ(call("add_scheduled_job", R"({"job":)" + job + "}"), no_state);

  ASSERT_TRUE(startup_register_scheduler(platform, state, runtime, nullptr, std::make_shared<MemoryCredentialStore>()));
  EXPECT_EQ(call("add_scheduled_job", R"({"job":)" + job + "}"), "ok null");
  // rfind from position 0 is a prefix test; the record's later fields are not compared.
  EXPECT_EQ(call("get_scheduled_jobs", "{}").rfind(R"(ok [{"id":"j","cron_expression":"0 30 23 * * 1",)", 0), 0u);
  EXPECT_EQ(call("remove_scheduled_job", R"({"id":"j"})"), "ok null");
  EXPECT_EQ(call("get_scheduled_jobs", "{}"), "ok []");
}

}  // namespace
}  // namespace vo::test
