// The real Secret Service (GNOME Keyring on a private bus, with_keyring.sh)
// behind the stored jobs, and the job commands through vantorel-cmd.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sys/stat.h>

#include "schedule_fixtures.h"
#include "schedule_manager/job_file.h"
#include "support/process.h"

namespace vo::test {
namespace {

namespace fs = std::filesystem;

SecretMap items_of(const std::string& job_id) {
  auto all = system_credential_store()->read_all();
  EXPECT_TRUE(all.ok()) << all.error_text();
  SecretMap out;
  if (all)
    for (const auto& [ref, secret] : *all)
      if (ref.job_id == job_id) out.emplace(ref, secret);
  return out;
}

TEST(SecretService, RoundTrip) {
  auto store = system_credential_store();
  // Job ids are the page's text: any character, also separators.
  const SecretRef odd{"alice@example.org_17/67:2\n", "source_config", "pass"};
  const SecretRef other{"alice@example.org_17/67:2\n", "target_config", "refreshToken"};
  ASSERT_TRUE(store->write(odd, "first").ok());
  ASSERT_TRUE(store->write(odd, "second").ok());
  ASSERT_TRUE(store->write(other, "t\u00f6ken").ok());
  EXPECT_EQ(items_of(odd.job_id), (SecretMap{{odd, "second"}, {other, "t\u00f6ken"}}));
  ASSERT_TRUE(store->erase(odd).ok());
  ASSERT_TRUE(store->erase(odd).ok());  // already gone: no error
  EXPECT_EQ(items_of(odd.job_id), (SecretMap{{other, "t\u00f6ken"}}));
  ASSERT_TRUE(store->erase(other).ok());
  EXPECT_TRUE(items_of(odd.job_id).empty());
}

TEST(SecretService, JobFileKeepsSecretsOutOfTheFile) {
  TempDir tmp;
  JobFile file(tmp.path(), system_credential_store());
  ScheduleConfig config;
  config.jobs.push_back(parse_job(job_json("kf", "0 0 9 * * *", R"({"user":"u","pass":"pw-kf","refreshToken":"rt-kf"})")));
  ASSERT_TRUE(file.save(config).ok());
  EXPECT_EQ(read_text(file.path()).find("pw-kf"), std::string::npos);
  EXPECT_EQ(items_of("kf").size(), 2u);
  EXPECT_EQ(file.load(), config);
  ASSERT_TRUE(file.save(ScheduleConfig{}).ok());
  EXPECT_TRUE(items_of("kf").empty());
}

// The three job commands as the page calls them, one runner process per
// request (a runner answers its requests concurrently).
class JobCommands : public ::testing::Test {
 protected:
  ProcessResult cmd(const std::string& name, const std::string& args = "{}",
                    std::map<std::string, std::string> env = {}) {
    env["XDG_CONFIG_HOME"] = config.path().string();
    return run_process({bin_path("vantorel-cmd"), name, args}, "", env);
  }
  fs::path file() const { return config.path() / "com.vantorel.orrivel" / "schedules.json"; }
  TempDir config;
};

TEST_F(JobCommands, AddListRemove) {
  const std::string weekly =
      job_json("weekly", "0 30 23 * * 1",
               R"({"server":"imap.example.org","port":993,"user":"alice","pass":"pw-weekly","useSsl":true,)"
               R"("clientId":"cid","clientSecret":"cs-weekly","refreshToken":"rt-weekly"})");
  EXPECT_EQ(cmd("get_scheduled_jobs").out, "ok []\n");
  EXPECT_EQ(cmd("add_scheduled_job", R"({"job":)" + weekly + "}").out, "ok null\n");

  auto listed = cmd("get_scheduled_jobs");
  EXPECT_EQ(listed.out,
            std::string(R"(ok [{"id":"weekly","cron_expression":"0 30 23 * * 1","frequency":"Custom",)") +
                R"("source_config":{"clientId":"cid","port":993,"server":"imap.example.org","useSsl":true,)" +
                R"("user":"alice"},"target_config":null,"folders":["INBOX"],"filters":)" + kFiltersJson +
                R"(,"format":"eml","output_path":"/tmp/out","target_label":"Backup","is_export":true,)" +
                R"("last_run":null,"last_status":null}])" + "\n");
  const std::string text = read_text(file());
  for (const char* secret : {"pw-weekly", "cs-weekly", "rt-weekly"}) {
    EXPECT_EQ(listed.out.find(secret), std::string::npos) << secret;
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(items_of("weekly").size(), 3u);

  // Argument and expression errors.
  std::string no_is_export = weekly.substr(0, weekly.find(R"(,"is_export")")) + "}";
  EXPECT_EQ(cmd("add_scheduled_job", R"({"job":)" + no_is_export + "}").out,
            "err invalid args `job` for command `add_scheduled_job`: missing field `is_export`\n");
  // An expression the scheduler cannot read is refused in words; the job is
  // neither stored (with its secrets) nor reported at the next start.
  const std::string before = read_text(file());
  for (const char* expression : {"every day", "0 0 0 45 * *"}) {
    EXPECT_EQ(cmd("add_scheduled_job", R"({"job":)" + job_json("bad", expression, R"({"user":"u","pass":"pw-bad"})") + "}").out,
              std::string("err The schedule '") + expression + "' is not a valid cron expression.\n");
  }
  // So is a job that every run would refuse: an export into a relative
  // folder, a date bound that is no date.
  std::string relative = job_json("bad", "0 0 9 * * *", R"({"user":"u","pass":"pw-bad"})");
  relative.replace(relative.find("/tmp/out"), 8, "relbackup");
  EXPECT_EQ(cmd("add_scheduled_job", R"({"job":)" + relative + "}").out,
            "err The output folder 'relbackup' is not a full path; choose a folder that starts with '/'.\n");
  std::string dated = job_json("bad", "0 0 9 * * *", R"({"user":"u","pass":"pw-bad"})", "null", false);
  dated.replace(dated.find(R"("isDateFilterEnabled":false,"dateFrom":null)"), 43,
                R"("isDateFilterEnabled":true,"dateFrom":"2025-15-01")");
  EXPECT_EQ(cmd("add_scheduled_job", R"({"job":)" + dated + "}").out,
            "err The date '2025-15-01' (dateFrom) is not a valid date; dates are written YYYY-MM-DD.\n");
  EXPECT_EQ(read_text(file()), before);
  EXPECT_TRUE(items_of("bad").empty());

  auto removed = cmd("remove_scheduled_job", R"({"id":"weekly"})");
  EXPECT_EQ(removed.out, "ok null\n");
  EXPECT_EQ(removed.err.find("Failed to schedule job"), std::string::npos) << removed.err;
  EXPECT_EQ(cmd("remove_scheduled_job", R"({"id":"nope"})").out, "ok null\n");
  EXPECT_EQ(cmd("get_scheduled_jobs").out, "ok []\n");
  EXPECT_TRUE(items_of("weekly").empty());
}

// A damaged job file is set aside; the keyring items of its jobs survive
// every later change of the new list, so the jobs come back whole when the
// user puts the file back.
TEST_F(JobCommands, DamagedFileKeepsItsJobsSecrets) {
  const std::string add_kept =
      R"({"job":)" + job_json("kept", "0 0 9 * * *", R"({"user":"u","pass":"pw-kept","refreshToken":"rt-kept"})") + "}";
  ASSERT_EQ(cmd("add_scheduled_job", add_kept).out, "ok null\n");
  ASSERT_EQ(items_of("kept").size(), 2u);
  { std::ofstream(file(), std::ios::binary | std::ios::trunc) << "{\"jobs\": [ damaged"; }

  for (const char* id : {"new-1", "new-2"})
    ASSERT_EQ(cmd("add_scheduled_job", R"({"job":)" + job_json(id, "0 0 9 * * *", R"({"pass":"pw-new"})") + "}").out,
              "ok null\n");
  ASSERT_EQ(cmd("remove_scheduled_job", R"({"id":"new-1"})").out, "ok null\n");
  EXPECT_EQ(items_of("kept").size(), 2u);
  EXPECT_TRUE(items_of("new-1").empty());

  fs::path aside;
  for (const auto& entry : fs::directory_iterator(file().parent_path()))
    if (entry.path().filename().string().rfind("schedules.json.unreadable-", 0) == 0) aside = entry.path();
  ASSERT_FALSE(aside.empty());
  // The user mends the set-aside file and puts it back.
  ScheduleConfig restored;
  restored.jobs.push_back(parse_job(job_json("kept", "0 0 9 * * *", R"({"user":"u"})")));
  { std::ofstream(file(), std::ios::binary | std::ios::trunc) << schedule_file_text(restored); }
  auto jobs = JobFile(file().parent_path(), system_credential_store()).load();
  ASSERT_EQ(jobs.jobs.size(), 1u);
  EXPECT_EQ(jobs.jobs[0].source_config["pass"], "pw-kept");
  EXPECT_EQ(jobs.jobs[0].source_config["refreshToken"], "rt-kept");
  // Removing a job by id still takes its items along.
  ASSERT_EQ(cmd("remove_scheduled_job", R"({"id":"kept"})").out, "ok null\n");
  EXPECT_TRUE(items_of("kept").empty());
  ASSERT_TRUE(system_credential_store()->erase({"new-2", "source_config", "pass"}).ok());
}

// No Secret Service at all (a desktop without a keyring): a job with a
// password is refused with a clear error and nothing is written; a job
// without secrets is still stored.
TEST_F(JobCommands, WithoutACredentialStore) {
  const std::map<std::string, std::string> no_bus = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}};
  auto refused = cmd("add_scheduled_job", R"({"job":)" + job_json("p", "0 0 9 * * *", R"({"pass":"pw-p"})") + "}", no_bus);
  EXPECT_EQ(refused.out.rfind("err The system credential store could not be used: ", 0), 0u) << refused.out;
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(cmd("add_scheduled_job", R"({"job":)" + job_json("n", "0 0 9 * * *", R"({"user":"u"})") + "}", no_bus).out,
            "ok null\n");
  EXPECT_EQ(cmd("get_scheduled_jobs", "{}", no_bus).out.rfind(R"(ok [{"id":"n",)", 0), 0u);
}

}  // namespace
}  // namespace vo::test
