// Scheduled runs end to end: the app's start-up wiring, the real cron
// scheduler, the export driver with the real converter (bin/orrivel.exe) as
// its child and the migration, against a private Dovecot on loopback. Secrets come from the credential
// store at firing time (an in-memory store here; the Secret Service has
// its own test).
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/assembly.h"
#include "app/headless_platform.h"
#include "app/scheduler_startup.h"
#include "common/json_text.h"
#include "schedule_fixtures.h"
#include "schedule_manager/schedule_manager.h"
#include "support/dovecot.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMessage =
    "From: Carol <carol@example.org>\r\nTo: alice@example.org\r\nSubject: Quarterly report\r\n"
    "Date: Tue, 3 Mar 2026 10:00:00 +0000\r\nMessage-ID: <q1@example.org>\r\n\r\nNumbers attached.\r\n";

class ScheduledRuns : public ::testing::Test, public Notifier {
 protected:
  ScheduledRuns() {
    dovecot.append("INBOX", kMessage);
    dovecot.append("INBOX", std::string(kMessage).replace(std::string(kMessage).find("q1@"), 3, "q2@"));
    platform.set_dir(DirKind::AppConfig, config.path());
    register_shared_state(state);
    EXPECT_TRUE(startup_register_scheduler(platform, state, runtime, std::shared_ptr<Notifier>(this, [](Notifier*) {}),
                                           store));
  }
  ~ScheduledRuns() override {
    stop_scheduler(state);
    runtime.wait_idle();
  }

  void notify(const std::string& title, const std::string& body) override {
    std::lock_guard lock(m);
    notifications.push_back(title + " | " + body);
  }

  // A daily expression whose only firing today is three seconds from now.
  static std::string soon() {
    auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + 3s);
    std::tm tm{};
    localtime_r(&t, &tm);
    return std::to_string(tm.tm_sec) + " " + std::to_string(tm.tm_min) + " " + std::to_string(tm.tm_hour) + " * * *";
  }

  std::string account(const std::string& user, const std::string& pass) const {
    return R"({"server":"127.0.0.1","port":)" + std::to_string(dovecot.plain_port()) + R"(,"user":")" + user +
           R"(","pass":")" + pass + R"(","useSsl":false})";
  }

  // Adds the job through the job command path, waits for its run to be
  // recorded, and answers the stored job.
  ScheduledJob run_once(const std::string& source, const std::string& target, bool is_export) {
    std::string text = job_json("job", soon(), source, target, is_export);
    text.replace(text.find("/tmp/out"), 8, output.path().string());
    return run_job(text);
  }

  std::size_t runs_recorded() {
    std::size_t n = 0;
    for (const auto& e : events) n += e.rfind("schedules-updated", 0) == 0;
    return n;
  }

  ScheduledJob run_job(const std::string& text) {
    auto manager = state.scheduling();
    std::unique_lock lock(m);
    const std::size_t before = runs_recorded();
    lock.unlock();
    EXPECT_TRUE(manager->add_job(parse_job(text)).ok());
    lock.lock();
    EXPECT_TRUE(cv.wait_for(lock, 60s, [&] { return runs_recorded() > before; })) << "no run recorded";
    lock.unlock();
    auto jobs = manager->load_config().jobs;
    EXPECT_TRUE(manager->remove_job("job").ok());
    return jobs.empty() ? ScheduledJob{} : jobs.front();
  }

  std::vector<std::string> export_errors() {
    std::lock_guard lock(m);
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.rfind("export-error ", 0) == 0) out.push_back(e.substr(13));
    return out;
  }

  Dovecot dovecot{DovecotOptions{'/', {{"alice", "secret", std::nullopt}, {"bob", "bobpw", std::nullopt}}}};
  TempDir config;
  TempDir output;
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> events;
  std::vector<std::string> notifications;
  HeadlessPlatform platform{[this](const std::string& event, const ojson& payload) {
    std::lock_guard lock(m);
    events.push_back(event + " " + json_text(payload));
    cv.notify_all();
  }};
  AppState state;
  TaskRuntime runtime;
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
};

TEST_F(ScheduledRuns, ExportSucceeds) {
  auto job = run_once(account("alice", "secret"), "null", true);
  EXPECT_EQ(job.last_status, "Success");
  EXPECT_TRUE(job.last_run);
  EXPECT_EQ(store->items().size(), 0u);  // removed with the job
  std::size_t written = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(output.path()))
    written += entry.is_regular_file() && entry.path().extension() == ".eml";
  EXPECT_EQ(written, 2u);
  std::lock_guard lock(m);
  EXPECT_EQ(notifications, (std::vector<std::string>{
                               "Scheduled Task Started | Background export for alice has begun.",
                               "Scheduled Export Completed | Backup for alice finished successfully."}));
}

// A Thunderbird delta job stored with no path in its filters (as earlier
// versions of the page stored it) goes on from the history of the run made
// at once, which is keyed by the profile path, instead of copying every
// message again.
TEST_F(ScheduledRuns, ThunderbirdDeltaJobFollowsTheRunMadeAtOnce) {
  const auto job_with = [&](const std::string& target_path) {
    std::string text = job_json("job", soon(), account("alice", "secret"));
    text.replace(text.find("/tmp/out"), 8, output.path().string());
    text.replace(text.find(R"("format":"eml")"), 14, R"("format":"thunderbird")");
    text.replace(text.find(R"("deltaMigration":false)"), 22, R"("deltaMigration":true)");
    text.replace(text.find(R"("sourceUser":null)"), 17, R"("sourceUser":"alice")");
    text.replace(text.find(R"("targetPath":null)"), 17, R"("targetPath":)" + target_path);
    return text;
  };
  const auto copies = [&] {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(output.path())) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (auto at = text.find("Subject: Quarterly report"); at != std::string::npos;
           at = text.find("Subject: Quarterly report", at + 1))
        ++n;
    }
    return n;
  };
  // The run made at once sends the profile path as its history key.
  EXPECT_EQ(run_job(job_with(json_text(ojson(output.path().string())))).last_status, "Success");
  ASSERT_EQ(copies(), 2u);
  EXPECT_EQ(run_job(job_with("null")).last_status, "Success");
  EXPECT_EQ(copies(), 2u) << "the stored job copied the folder again";
}

TEST_F(ScheduledRuns, ExportFailsWithAWrongPassword) {
  auto job = run_once(account("alice", "wrong"), "null", true);
  EXPECT_EQ(job.last_status, "Failed");
  auto errors = export_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("\"Scheduled Export Failed: Login failed: ", 0), 0u) << errors[0];
  std::lock_guard lock(m);
  ASSERT_EQ(notifications.size(), 2u);
  EXPECT_EQ(notifications[1].rfind("Scheduled Export Failed | Account: alice\nError: Login failed: ", 0), 0u)
      << notifications[1];
}

TEST_F(ScheduledRuns, MigrationCopiesIntoTheTarget) {
  auto job = run_once(account("alice", "secret"), account("bob", "bobpw"), false);
  EXPECT_EQ(job.last_status, "Success");
  std::size_t copied = 0;
  for (const auto& box : dovecot.mailboxes("bob")) copied += box == "INBOX" ? 0 : dovecot.messages(box, "bob").size();
  EXPECT_EQ(copied, 2u);
  EXPECT_FALSE(state.progress()->snapshot().is_running);
  std::lock_guard lock(m);
  EXPECT_EQ(notifications.back(), "Scheduled Migration Completed | Migration for alice finished successfully.");
}

TEST_F(ScheduledRuns, MigrationFailsWhenTheTargetRefusesTheSignIn) {
  auto job = run_once(account("alice", "secret"), account("bob", "wrong"), false);
  EXPECT_EQ(job.last_status, "Failed");
  auto errors = export_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("\"Scheduled Migration Failed: ", 0), 0u) << errors[0];
  std::lock_guard lock(m);
  EXPECT_EQ(notifications.back().rfind("Scheduled Migration Failed | Account: alice\nError: ", 0), 0u);
}

}  // namespace
}  // namespace vo::test
