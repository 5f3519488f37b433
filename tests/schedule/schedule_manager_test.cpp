#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "schedule_fixtures.h"
#include "schedule_manager/schedule_manager.h"
#include "support/log_capture.h"
#include "support/process.h"

namespace vo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Everything a run reports, and stand-in engines that record what they got.
struct Recorder : EventSink, Notifier {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> events;         // "name payload"
  std::vector<std::string> notifications;  // "title | body"
  std::vector<ExportJobRequest> exports;
  std::vector<MigrationJobRequest> migrations;
  std::vector<std::string> refreshed;  // usernames
  Result<void> outcome = success();
  bool hold = false;  // engines wait until released
  int running = 0;
  int most_running = 0;

  void emit(const std::string& event, const ojson& payload) override {
    std::lock_guard lock(m);
    events.push_back(event + " " + json_text(payload));
  }
  void notify(const std::string& title, const std::string& body) override {
    std::lock_guard lock(m);
    notifications.push_back(title + " | " + body);
  }

  Result<void> engine_run(const std::function<void()>& record) {
    std::unique_lock lock(m);
    record();
    most_running = std::max(most_running, ++running);
    cv.notify_all();
    cv.wait(lock, [&] { return !hold; });
    --running;
    return outcome;
  }

  JobRunners runners() {
    JobRunners r;
    r.refresh_token = [this](ImapClient& account) -> Result<void> {
      std::lock_guard lock(m);
      refreshed.push_back(account.username);
      if (account.refresh_token == "bad") return Error("refused");
      account.password = "fresh-" + *account.refresh_token;
      return success();
    };
    r.run_export = [this](ExportJobRequest job) { return engine_run([&] { exports.push_back(job); }); };
    r.run_migration = [this](MigrationJobRequest job) { return engine_run([&] { migrations.push_back(job); }); };
    return r;
  }

  std::size_t runs() {
    std::lock_guard lock(m);
    return exports.size() + migrations.size();
  }
  std::size_t export_runs() {
    std::lock_guard lock(m);
    return exports.size();
  }
  std::size_t migration_runs() {
    std::lock_guard lock(m);
    return migrations.size();
  }
  bool wait_for_runs(std::size_t n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 10s, [&] { return exports.size() + migrations.size() >= n; });
  }
  void release() {
    std::lock_guard lock(m);
    hold = false;
    cv.notify_all();
  }
};

// A clock for the scheduler that stands still until the test moves it on
// by a second. It stands a millisecond before a whole second, so the timer
// thread, which naps until the next firing, looks at it every millisecond
// while a job of every second is registered; a step fires such a job once.
// The timer's looks tell when a step has been taken in: reads by the test's
// thread and by task threads do not count.
class SteppingClock {
 public:
  explicit SteppingClock(std::chrono::sys_seconds start)
      : now_(start - std::chrono::milliseconds(1)), test_thread_(std::this_thread::get_id()) {}

  SchedulerClock reader() {
    return [this] { return read(); };
  }
  void step() {
    std::lock_guard lock(m_);
    now_ += std::chrono::seconds(1);
    timer_reads_ = 0;
  }
  // Waits until the timer has looked at the clock twice since the last
  // step: the second look comes after the first one's firings were handed
  // on, so whatever the step fired has been spawned by then.
  bool settle() {
    std::unique_lock lock(m_);
    return read_cv_.wait_for(lock, 10s, [&] { return timer_reads_ >= 2; });
  }
  // Called on a task thread: its reads (a run's end time) are not the timer's.
  static void mark_task_thread() { task_thread_ = true; }

 private:
  std::chrono::system_clock::time_point read() {
    std::lock_guard lock(m_);
    if (!task_thread_ && std::this_thread::get_id() != test_thread_) {
      ++timer_reads_;
      read_cv_.notify_all();
    }
    return now_;
  }

  std::mutex m_;
  std::condition_variable read_cv_;
  std::chrono::system_clock::time_point now_;
  int timer_reads_ = 0;
  const std::thread::id test_thread_;
  static thread_local bool task_thread_;
};

thread_local bool SteppingClock::task_thread_ = false;

// Tasks on threads of their own, waited for at the end of a test.
class Tasks {
 public:
  void spawn(std::function<void()> task) {
    {
      std::lock_guard lock(m_);
      ++active_;
    }
    std::thread([this, task = std::move(task)] {
      SteppingClock::mark_task_thread();
      task();
      std::lock_guard lock(m_);
      if (--active_ == 0) idle_.notify_all();
    }).detach();
  }
  void wait_idle() {
    std::unique_lock lock(m_);
    idle_.wait(lock, [&] { return active_ == 0; });
  }

 private:
  std::mutex m_;
  std::condition_variable idle_;
  int active_ = 0;
};

class ScheduleManagerTest : public ::testing::Test {
 protected:
  ~ScheduleManagerTest() override {
    if (manager) manager->shutdown();
    recorder->release();
    tasks.wait_idle();
  }

  std::shared_ptr<ScheduleManager> make_manager(SchedulerClock clock = {}) {
    host.spawn = [this](std::function<void()> t) { tasks.spawn(std::move(t)); };
    host.registered = [this] {
      std::lock_guard lock(registered_mutex);
      return registered;
    };
    host.events = recorder.get();
    host.notifier = recorder;
    JobHost jobs;
    jobs.events = recorder.get();
    jobs.control = control;
    jobs.progress = progress;
    jobs.runners = recorder->runners();
    host.launcher = std::make_shared<const JobLauncher>(std::move(jobs));
    host.clock = std::move(clock);
    auto created = ScheduleManager::create(host, tmp.path(), store);
    EXPECT_TRUE(created.ok());
    return created.value();
  }
  void register_shared(std::shared_ptr<ScheduleManager> m) {
    std::lock_guard lock(registered_mutex);
    registered = std::move(m);
  }
  std::string file_text() { return read_text(tmp.path() / "schedules.json"); }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& j : manager->load_config().jobs) out.push_back(j.id);
    return out;
  }

  TempDir tmp;
  ScheduleHost host;  // what the runs get; filled by make_manager
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<MigrationManager> control = std::make_shared<MigrationManager>();
  std::shared_ptr<ProgressManager> progress = std::make_shared<ProgressManager>();
  SteppingClock test_clock{instant("2026-06-01 12:00:00 +0000")};
  Tasks tasks;
  std::mutex registered_mutex;
  std::shared_ptr<ScheduleManager> registered;
  std::shared_ptr<ScheduleManager> manager;
};

constexpr const char* kNever = "0 0 0 1 1 * 2099";
constexpr const char* kSource = R"({"server":"imap.example.org","user":"alice","pass":"pw"})";
constexpr const char* kTarget = R"({"server":"imap.target.org","user":"bob","pass":"tpw","port":143})";

// One run per case, recorded through the registered manager with a fixed
// clock: the notifications, the events and the stored outcome.
TEST_F(ScheduleManagerTest, RunOutcomes) {
  ScopedTimeZone tz("Europe/Berlin");
  auto finished = std::chrono::system_clock::time_point(instant("2026-03-05 23:30:07 +0100"));
  manager = make_manager([finished] { return finished; });
  register_shared(manager);

  struct Case {
    std::string name;
    bool is_export;
    std::string target;
    bool engine_fails;
    std::vector<std::string> notifications;
    std::vector<std::string> events;
    std::string status;
  };
  const std::string started_export = "Scheduled Task Started | Background export for alice has begun.";
  const std::string started_migration = "Scheduled Task Started | Background migration for alice has begun.";
  const Case cases[] = {
      {"export ok", true, "null", false,
       {started_export, "Scheduled Export Completed | Backup for alice finished successfully."},
       {"schedules-updated null"}, "Success"},
      {"export failed", true, "null", true,
       {started_export, "Scheduled Export Failed | Account: alice\nError: converter exploded"},
       {"export-error \"Scheduled Export Failed: converter exploded\"", "schedules-updated null"}, "Failed"},
      {"migration ok", false, kTarget, false,
       {started_migration, "Scheduled Migration Completed | Migration for alice finished successfully."},
       {"schedules-updated null"}, "Success"},
      {"migration failed", false, kTarget, true,
       {started_migration, "Scheduled Migration Failed | Account: alice\nError: converter exploded"},
       {"export-error \"Scheduled Migration Failed: converter exploded\"", "schedules-updated null"}, "Failed"},
      {"migration without target", false, "null", false, {started_migration}, {"schedules-updated null"}, "Failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto job = parse_job(job_json("job-1", kNever, kSource, c.target, c.is_export));
    ASSERT_TRUE(manager->add_job(job).ok());
    recorder->events.clear();
    recorder->notifications.clear();
    recorder->exports.clear();
    recorder->migrations.clear();
    recorder->outcome = c.engine_fails ? Result<void>(Error("converter exploded")) : success();
    control->stop();
    progress->set_running(true);

    testing::internal::CaptureStdout();
    run_scheduled_job(host, job);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Running scheduled job: job-1\n");

    EXPECT_EQ(recorder->notifications, c.notifications);
    EXPECT_EQ(recorder->events, c.events);
    EXPECT_EQ(control->get(), MigrationControl::Running);
    auto stored = manager->load_config().jobs.at(0);
    EXPECT_EQ(stored.last_run, "2026-03-05 23:30:07");
    EXPECT_EQ(stored.last_status, c.status);
    if (c.is_export) {
      ASSERT_EQ(recorder->exports.size(), 1u);
      EXPECT_EQ(recorder->exports[0].source.host, "imap.example.org");
      EXPECT_EQ(recorder->exports[0].source.password, "pw");
      EXPECT_EQ(recorder->exports[0].format, "eml");
      EXPECT_EQ(recorder->exports[0].output_path, "/tmp/out");
    } else if (c.target != "null") {
      ASSERT_EQ(recorder->migrations.size(), 1u);
      EXPECT_EQ(recorder->migrations[0].target.port, 143);
      EXPECT_EQ(recorder->migrations[0].target_label, "Backup");
      EXPECT_FALSE(progress->snapshot().is_running);
    } else {
      EXPECT_EQ(recorder->runs(), 0u);
    }
  }
}

TEST_F(ScheduleManagerTest, RunOfARemovedJobOrWithoutManagerRecordsNothing) {
  manager = make_manager();
  auto job = parse_job(job_json("gone", kNever, R"({"port":"143"})"));
  ASSERT_TRUE(manager->add_job(parse_job(job_json("other", kNever, "{}"))).ok());
  const std::string before = file_text();

  testing::internal::CaptureStdout();
  run_scheduled_job(host, job);  // no SchedulingManager registered
  register_shared(manager);
  run_scheduled_job(host, job);  // registered, job not stored
  testing::internal::GetCapturedStdout();

  EXPECT_EQ(file_text(), before);
  EXPECT_TRUE(recorder->events.empty());
  ASSERT_EQ(recorder->notifications.size(), 4u);
  EXPECT_EQ(recorder->notifications[0], "Scheduled Task Started | Background export for account has begun.");
  EXPECT_EQ(recorder->exports.at(0).source.port, 993);
}

TEST_F(ScheduleManagerTest, TokensAreRefreshedBeforeTheJob) {
  manager = make_manager();
  auto job = parse_job(job_json("m", kNever, R"({"user":"alice","pass":"old","refreshToken":"rt"})",
                                R"({"user":"bob","pass":"kept","refreshToken":"bad"})", false));
  testing::internal::CaptureStdout();
  run_scheduled_job(host, job);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(recorder->migrations.size(), 1u);
  EXPECT_EQ(recorder->migrations[0].source.password, "fresh-rt");
  EXPECT_EQ(recorder->migrations[0].target.password, "kept");
  EXPECT_EQ(recorder->refreshed, (std::vector<std::string>{"alice", "bob"}));
}

TEST_F(ScheduleManagerTest, AddReplaceAndRemove) {
  manager = make_manager();
  ASSERT_TRUE(manager->add_job(parse_job(job_json("a", kNever, "{}"))).ok());
  ASSERT_TRUE(manager->add_job(parse_job(job_json("b", kNever, "{}"))).ok());

  // An unparsable expression is refused in words and not stored: it would
  // be listed as active and never run.
  for (const char* expression : {"hello", "every day", "0 0 0 45 * *", "0 9 * * 1"}) {
    auto bad = manager->add_job(parse_job(job_json("c", expression, "{}")));
    ASSERT_FALSE(bad.ok()) << expression;
    EXPECT_EQ(bad.error_text(), std::string("The schedule '") + expression + "' is not a valid cron expression.");
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b"}));
  }

  // Same id again: one job of that id, at the end, and one registration.
  ASSERT_TRUE(manager->add_job(parse_job(job_json("a", "0 0 9 * * *", "{}"))).ok());
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(manager->registration_count(), 2u);

  // Same id with an expression that does not parse: the stored job and its
  // registration stay as they were.
  const std::string stored = file_text();
  auto bad_again = manager->add_job(parse_job(job_json("a", "nine o'clock", "{}")));
  EXPECT_EQ(bad_again.error_text(), "The schedule 'nine o'clock' is not a valid cron expression.");
  EXPECT_EQ(file_text(), stored);
  EXPECT_EQ(manager->registration_count(), 2u);

  // An unknown id: the list stays as it was and is registered anew.
  ASSERT_TRUE(manager->remove_job("nope").ok());
  EXPECT_EQ(file_text(), stored);
  EXPECT_EQ(manager->registration_count(), 2u);

  ASSERT_TRUE(manager->remove_job("a").ok());
  EXPECT_EQ(ids(), (std::vector<std::string>{"b"}));
  EXPECT_EQ(manager->registration_count(), 1u);

  // A file from before this check may still hold a job that does not
  // parse: the next start reports it and registers the others.
  ScheduleConfig older = manager->load_config();
  older.jobs.push_back(parse_job(job_json("c", "hello", "{}")));
  ASSERT_TRUE(manager->save_config(older).ok());
  manager->shutdown();
  auto restarted = make_manager();
  testing::internal::CaptureStderr();
  restarted->init_all_jobs();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to schedule job c: ParseSchedule\n");
  EXPECT_EQ(restarted->registration_count(), 1u);
  restarted->shutdown();
}

TEST_F(ScheduleManagerTest, DuplicateIdsInTheFile) {
  manager = make_manager();
  ScheduleConfig config;
  config.jobs = {parse_job(job_json("d", kNever, "{}")), parse_job(job_json("x", kNever, "{}")),
                 parse_job(job_json("d", kNever, R"({"user":"second"})"))};
  ASSERT_TRUE(manager->save_config(config).ok());
  manager->init_all_jobs();
  EXPECT_EQ(manager->registration_count(), 3u);
  ASSERT_TRUE(manager->add_job(parse_job(job_json("d", kNever, "{}"))).ok());
  EXPECT_EQ(ids(), (std::vector<std::string>{"x", "d"}));
  EXPECT_EQ(manager->registration_count(), 2u);
  ASSERT_TRUE(manager->remove_job("d").ok());
  EXPECT_EQ(ids(), (std::vector<std::string>{"x"}));
}

// A job of every second on a clock the test moves: it fires, is never run
// twice at once, keeps one registration when added again, stops after
// removal, and takes its secrets from the store at firing time.
TEST_F(ScheduleManagerTest, EverySecond) {
  LogCapture log;
  const std::string skipped = "Scheduled job s is still running; this firing is skipped";
  ScheduleConfig config;
  config.jobs = {parse_job(job_json("s", "* * * * * *", R"({"user":"alice","pass":"from-store"})"))};
  manager = make_manager(test_clock.reader());
  ASSERT_TRUE(manager->save_config(config).ok());
  store->set_unusable(true);  // locked at start: registered without the secret
  manager->init_all_jobs();
  store->set_unusable(false);
  register_shared(manager);

  recorder->hold = true;
  test_clock.step();
  ASSERT_TRUE(recorder->wait_for_runs(1));
  EXPECT_EQ(recorder->exports[0].source.password, "from-store");
  // Two more seconds while that run is held: both firings come and are
  // skipped.
  for (int i = 0; i < 2; ++i) {
    test_clock.step();
    ASSERT_TRUE(test_clock.settle());
  }
  EXPECT_EQ(recorder->runs(), 1u);
  EXPECT_EQ(log.lines_with(skipped), 2u) << log.text();
  recorder->release();
  tasks.wait_idle();
  for (std::size_t n : {2u, 3u}) {
    test_clock.step();
    ASSERT_TRUE(recorder->wait_for_runs(n));
    tasks.wait_idle();
  }

  ASSERT_TRUE(manager->add_job(parse_job(job_json("s", "* * * * * *", R"({"user":"alice","pass":"p"})"))).ok());
  EXPECT_EQ(manager->registration_count(), 1u);
  auto before = recorder->runs();
  for (std::size_t i = 1; i <= 2; ++i) {
    test_clock.step();
    ASSERT_TRUE(recorder->wait_for_runs(before + i));
    tasks.wait_idle();
  }
  EXPECT_EQ(recorder->most_running, 1);

  // From here a second job of every second, a migration, fires at each step
  // beside it: a step that runs it but not "s" shows that "s" no longer
  // fires.
  ASSERT_TRUE(manager->add_job(parse_job(job_json("t", "* * * * * *", kSource, kTarget, false))).ok());
  const auto quiet_steps = [&](int steps) {
    for (int i = 0; i < steps; ++i) {
      const auto migrations = recorder->migration_runs();
      test_clock.step();
      ASSERT_TRUE(recorder->wait_for_runs(recorder->runs() + 1));
      ASSERT_TRUE(test_clock.settle());
      tasks.wait_idle();
      ASSERT_EQ(recorder->migration_runs(), migrations + 1) << "the clock moved without the timer";
    }
  };

  // A replacement whose expression does not parse is refused: the stored
  // job keeps firing with its settings.
  EXPECT_EQ(manager->add_job(parse_job(job_json("s", "every second", R"({"user":"alice"})"))).error_text(),
            "The schedule 'every second' is not a valid cron expression.");
  tasks.wait_idle();
  auto after_bad = recorder->export_runs();
  const auto both = recorder->runs() + 2;
  test_clock.step();
  ASSERT_TRUE(recorder->wait_for_runs(both));
  tasks.wait_idle();
  EXPECT_EQ(recorder->export_runs(), after_bad + 1);
  ASSERT_TRUE(manager->remove_job("s").ok());
  tasks.wait_idle();
  auto after_removal = recorder->export_runs();
  quiet_steps(3);
  EXPECT_EQ(recorder->export_runs(), after_removal);
  ASSERT_TRUE(manager->remove_job("t").ok());
  EXPECT_EQ(manager->registration_count(), 0u);
}

}  // namespace
}  // namespace vo::test
